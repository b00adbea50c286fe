#include "search/colour_ranking.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <system_error>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "db/sql_row.h"
#include "search/colour_scan.h"
#include "search/list_walk.h"
#include "search/query_rows.h"

namespace brevonix::db {

namespace {

using namespace query_rows;

// IEEE total order of the scores, as an integer key.
std::int32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

// One match of a colour list: its score, its place in the list's own order (which settles
// equal scores), and its row. Roots are numbered, and only when the list is collapsed.
struct Ranked {
    float score = 0;
    std::int32_t key = 0;  // total_order_key(score)
    std::uint32_t ordinal = 0;
    std::int64_t rowid = 0;
    std::uint32_t root = 0;
};

bool ranks_before(const Ranked& a, const Ranked& b) {
    return a.key != b.key ? a.key < b.key : a.ordinal < b.ordinal;
}

// Numbers the distinct roots of a collapsed list without a string per row.
class RootNumbers {
public:
    std::uint32_t of(std::string_view root) {
        if (auto it = numbers_.find(root); it != numbers_.end()) return it->second;
        const std::string& kept = names_.emplace_back(root);
        return numbers_.emplace(kept, static_cast<std::uint32_t>(numbers_.size())).first->second;
    }
    std::size_t size() const { return numbers_.size(); }

private:
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, std::uint32_t> numbers_;
};

// How many rows a list of every asset may hold, to size its buffers once.
std::size_t rows_expected(SQLite::Database& db) {
    constexpr std::int64_t kMostReserved = 1 << 22;
    const auto [first, last] = rowid_bounds(db, RowidTable::Assets);
    if (last < first) return 0;
    const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    return static_cast<std::size_t>(std::min<std::uint64_t>(span, kMostReserved - 1) + 1);
}

// Runs fn over [0, n) in slices, on a few threads when n is large; the calling thread takes
// the first slice (and any slice whose thread could not start).
template <class Fn>
void in_slices(std::size_t n, Fn&& fn) {
    constexpr std::size_t kPerThread = 20'000;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t slices = std::clamp<std::size_t>(n / kPerThread, 1, std::clamp<std::size_t>(cores / 2, 1, 4));
    const std::size_t size = (n + slices - 1) / slices;
    std::vector<std::jthread> threads;
    for (std::size_t first = size; first < n; first += size) {
        try {
            threads.emplace_back([&fn, first, last = std::min(n, first + size)] { fn(first, last); });
        } catch (const std::system_error&) {
            fn(first, n);
            break;
        }
    }
    fn(0, std::min(n, size));
}

// The squared distance up to which a colour counts as close to the one searched for.
constexpr float kCloseColour = 0.14f;

// Ranks every match of a colour list in one pass over the list's order joined to the colour
// table: the close matches, or when none is close, the sixteen closest. Gives the number of
// lineage roots (numbered only when the list is collapsed).
std::size_t rank_colours_in_one_pass(SQLite::Database& db, const AssetQueryPlan& plan, std::vector<Ranked>& ranked) {
    RootNumbers roots;
    std::vector<RowColours> colours;
    ranked.reserve(rows_expected(db));
    if (plan.color_target) colours.reserve(ranked.capacity());
    sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, fmt::format("SELECT a.rowid, k.root_asset_id, k.dominant_hex, k.palette_json{} "
                                             "LEFT JOIN asset_colours k ON k.asset_rowid = a.rowid WHERE {} ORDER BY {}",
                                             from_clause(plan), plan.where(), plan.order_by));
        bind_values(st, plan.values);
        std::vector<std::string> storage;
        auto text_of = [](const SQLite::Column& c) {
            return std::string_view(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes()));
        };
        std::uint32_t ordinal = 0;
        while (st.executeStep()) {
            Ranked r;
            r.ordinal = ordinal++;
            r.rowid = st.getColumn(0).getInt64();
            const SQLite::Column root_column = st.getColumn(1);
            const SQLite::Column dominant_column = st.getColumn(2);
            const SQLite::Column palette_column = st.getColumn(3);
            // A root or a dominant colour of the wrong type fails the list, as it would fail
            // the row's mapping.
            if (!root_column.isText()) (void)row::text(st, 1);
            if (!dominant_column.isNull() && !dominant_column.isText()) (void)row::opt_text(st, 2);
            const auto dominant = dominant_column.isText() ? std::optional(text_of(dominant_column)) : std::nullopt;
            const std::string_view palette_json = palette_column.isText() ? text_of(palette_column) : std::string_view();
            if (plan.color_target) {
                colours.emplace_back(dominant, read_palette(palette_json, storage).view());
            } else if (!family_matches(*plan.color_family, dominant, palette_json, storage)) {
                continue;
            }
            if (plan.collapse_lineage) r.root = roots.of(text_of(root_column));
            ranked.push_back(r);
        }
    });
    if (!plan.color_target) return roots.size();

    in_slices(ranked.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            ranked[i].score = colours[i].distance2(*plan.color_target);
            ranked[i].key = total_order_key(ranked[i].score);
        }
    });
    // The close matches; when none is close, the sixteen closest.
    const auto far = std::partition(ranked.begin(), ranked.end(), [](const Ranked& r) { return r.score <= kCloseColour; });
    if (far == ranked.begin()) {
        const auto kept = ranked.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(16, ranked.size()));
        std::partial_sort(ranked.begin(), kept, ranked.end(), ranks_before);
        ranked.erase(kept, ranked.end());
    } else {
        ranked.erase(far, ranked.end());
    }
    return roots.size();
}

// Keeps in `members` the first row in ranking order of each lineage root, in their former
// order. An open-addressed table keyed by the roots' hashes, which compares the roots
// themselves, so two roots of one hash stay two.
void keep_best_of_each_root(const ColourScan& scan, std::vector<Ranked>& members) {
    constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t best = kEmpty;
    };
    const std::size_t size = std::bit_ceil(members.size() + members.size() / 2 + 1);
    std::vector<Slot> slots(size);
    for (std::uint32_t i = 0; i < members.size(); ++i) {
        const std::uint64_t hash = scan.root_hash(members[i].rowid);
        const std::string_view root = scan.root(members[i].rowid);
        for (std::size_t at = hash & (size - 1);; at = (at + 1) & (size - 1)) {
            Slot& slot = slots[at];
            if (slot.best == kEmpty) {
                slot = {hash, i};
                break;
            }
            if (slot.hash == hash && scan.root(members[slot.best].rowid) == root) {
                if (ranks_before(members[i], members[slot.best])) slot.best = i;
                break;
            }
        }
    }
    std::vector<std::uint32_t> best;
    for (const Slot& slot : slots)
        if (slot.best != kEmpty) best.push_back(slot.best);
    std::sort(best.begin(), best.end());
    // In rising order each row moves down or stays, so none is overwritten before it moves.
    for (std::size_t k = 0; k < best.size(); ++k) members[k] = members[best[k]];
    members.resize(best.size());
}

// The same ranking on a large library, and the lineages collapsed, with the rows in no
// particular order: the colour table is read in rowid ranges by workers while the list's
// order is walked without it (in slices of its leading column where it can be); then the
// rows are matched to their places in the list in rowid ranges, and the lineages collapsed
// in groups of roots, each on a thread of its own. False (with nothing ranked) where that
// cannot give the same answer, which the one pass then gives: no workers, a worker's
// failure, a listed row without colours (or met with colours of the wrong type), or a colour
// search with no close match.
bool rank_colours_in_parallel(SQLite::Database& db, const AssetQueryPlan& plan, std::vector<Ranked>& ranked,
                              std::size_t& total) {
    const auto bounds = rowid_bounds(db, RowidTable::Assets);
    const std::int64_t first = bounds.first;  // named values, which every compiler lets a lambda capture
    const std::int64_t last = bounds.second;
    ColourTest test;
    if (plan.color_target) test.target = *plan.color_target;
    else test.family = *plan.color_family;
    test.close = kCloseColour;
    ColourScan scan(db, first, last, std::move(test));
    if (!scan.started()) return false;

    // Each listed row's place in the list, by rowid.
    constexpr std::uint32_t kUnlisted = UINT32_MAX;
    const auto span = static_cast<std::size_t>(last - first + 1);
    std::vector<std::uint32_t> place(span, kUnlisted);
    std::atomic<bool> outside{false};
    // A full-text condition would be evaluated whole by every slice: such a list is walked once.
    std::optional<std::vector<std::vector<std::int64_t>>> slices;
    if (plan.text_conditions.empty())
        slices = walk_in_slices(db, list_order(plan, plan.where(), plan.values), first, last);
    if (slices) {
        std::vector<std::size_t> starts{0};
        for (const auto& slice : *slices) starts.push_back(starts.back() + slice.size());
        if (starts.back() >= kUnlisted) return false;
        on_threads(slices->size(), [&](std::size_t s) {
            const auto& slice = (*slices)[s];
            for (std::size_t i = 0; i < slice.size(); ++i) {
                if (slice[i] < first || slice[i] > last) {
                    outside = true;  // a row added since the bounds were read
                    return;
                }
                place[static_cast<std::size_t>(slice[i] - first)] = static_cast<std::uint32_t>(starts[s] + i);
            }
        });
    } else {
        sqlite_errors_as_app_errors([&] {
            SQLite::Statement st(db, fmt::format("SELECT a.rowid{} WHERE {} ORDER BY {}", from_clause(plan),
                                                 plan.where(), plan.order_by));
            bind_values(st, plan.values);
            std::uint32_t ordinal = 0;
            while (st.executeStep()) {
                const std::int64_t rowid = st.getColumn(0).getInt64();
                if (rowid < first || rowid > last || ordinal == kUnlisted) {
                    outside = true;  // a row added since the bounds were read
                    break;
                }
                place[static_cast<std::size_t>(rowid - first)] = ordinal++;
            }
        });
    }
    if (!scan.wait() || outside) return false;

    // The kept rows of each rowid range, dealt by their roots' hashes when lineages collapse.
    const std::size_t parts = burst_workers();
    const std::size_t groups = plan.collapse_lineage ? parts : 1;
    std::vector<std::vector<std::vector<Ranked>>> dealt(parts, std::vector<std::vector<Ranked>>(groups));
    for (auto& part : dealt)
        for (auto& group : part) group.reserve(span / parts / groups + 1);
    std::atomic<bool> unmatched{false};
    on_threads(parts, [&](std::size_t p) {
        for (std::size_t at = span * p / parts, end = span * (p + 1) / parts; at < end; ++at) {
            if (place[at] == kUnlisted) continue;
            const std::int64_t rowid = first + static_cast<std::int64_t>(at);
            if (!scan.has_row(rowid)) {
                unmatched = true;
                return;
            }
            if (!scan.kept(rowid)) continue;
            Ranked r;
            r.ordinal = place[at];
            r.rowid = rowid;
            if (plan.color_target) {
                r.score = scan.score(rowid);
                r.key = total_order_key(r.score);
            }
            dealt[p][groups > 1 ? scan.root_hash(rowid) % groups : 0].push_back(r);
        }
    });
    if (unmatched) return false;

    // Each group keeps its first rows up to the page's end, which among them hold the whole
    // list's first rows up to there.
    const std::uint64_t page_end =
        plan.offset > UINT64_MAX - plan.limit ? UINT64_MAX : plan.offset + plan.limit;
    std::vector<std::vector<Ranked>> kept(groups);
    std::vector<std::size_t> sizes(groups, 0);
    on_threads(groups, [&](std::size_t g) {
        std::vector<Ranked> members;
        std::size_t size = 0;
        for (auto& part : dealt) size += part[g].size();
        members.reserve(size);
        for (auto& part : dealt) members.insert(members.end(), part[g].begin(), part[g].end());
        if (plan.collapse_lineage) keep_best_of_each_root(scan, members);
        sizes[g] = members.size();
        if (members.size() > page_end) {
            const auto end = members.begin() + static_cast<std::ptrdiff_t>(page_end);
            std::nth_element(members.begin(), end, members.end(), ranks_before);
            members.erase(end, members.end());
        }
        kept[g] = std::move(members);
    });
    total = 0;
    for (const auto size : sizes) total += size;
    if (plan.color_target && total == 0) return false;
    for (auto& group : kept) ranked.insert(ranked.end(), group.begin(), group.end());
    return true;
}

// Keeps the first member of each lineage in ranking order (family mode: in list order), in
// the order of `ranked`.
void collapse_lineages(std::vector<Ranked>& ranked, std::size_t root_count) {
    std::vector<std::int64_t> best(root_count, -1);
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        auto& slot = best[ranked[i].root];
        if (slot < 0 || ranks_before(ranked[i], ranked[static_cast<std::size_t>(slot)]))
            slot = static_cast<std::int64_t>(i);
    }
    std::vector<Ranked> kept;
    for (std::size_t i = 0; i < ranked.size(); ++i)
        if (best[ranked[i].root] == static_cast<std::int64_t>(i)) kept.push_back(ranked[i]);
    ranked = std::move(kept);
}

}  // namespace

// The ranking is a stable sort by score over the list's order, of which only the page's part
// is ever put in order.
AssetListPage run_color_mode(SQLite::Database& db, const AssetQueryPlan& plan, std::uint16_t port,
                             const std::string& media_key) {
    // The ranking's rows, at least its first ones up to the page's end, and how many it has.
    std::vector<Ranked> ranked;
    std::size_t total = 0;
    if (!rank_colours_in_parallel(db, plan, ranked, total)) {
        ranked.clear();
        const std::size_t root_count = rank_colours_in_one_pass(db, plan, ranked);
        if (plan.collapse_lineage) collapse_lineages(ranked, root_count);
        total = ranked.size();
    }

    AssetListPage page;
    page.total_matched = static_cast<std::int64_t>(total);
    const auto [first, last] = page_range(total, plan);
    // The page's part of the ranking. Family lists rank by list order alone (their scores are
    // all 0), which the one pass has kept and the parallel ranking has not.
    const auto end = ranked.begin() + static_cast<std::ptrdiff_t>(last);
    std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(first), ranked.end(), ranks_before);
    std::partial_sort(ranked.begin() + static_cast<std::ptrdiff_t>(first), end, ranked.end(), ranks_before);
    std::vector<std::int64_t> rowids;
    for (std::size_t i = first; i < last; ++i) rowids.push_back(ranked[i].rowid);
    page.items = items_in_order(db, ids_of_rowids(db, rowids), port, media_key);
    return page;
}

}  // namespace brevonix::db
