/*
 * Answers one page of family headers together with counters over all families, by one of two
 * routes. Without a search, a compact family summary supplies order, filters and counters, and
 * only the families on the page are read member by member. With a search, or when the summary
 * cannot answer, every family is read, built, sorted and filtered in memory. Both routes share the
 * member reader, the header builder and the filters, and have to count alike, because one replaces
 * the other without the caller noticing. A page without a search is read in one snapshot where one
 * can be opened, so that summary and members agree.
 */
#include "db/lineage_headers.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "db/catalogue.h"
#include "db/connection_keeper.h"
#include "db/lineage_records.h"
#include "db/lineage_summaries.h"
#include "db/media_urls.h"
#include "db/schema.h"
#include "db/sql_row.h"

namespace brevonix::db {

namespace {

// Used when the query names no limit; `page_limit` holds a given one between 1 and `kMaxLimit`.
constexpr std::uint64_t kDefaultLimit = 60;
constexpr std::uint64_t kMaxLimit = 300;
constexpr int kMaxAncestorSteps = 17;  // the project itself and up to 16 levels above it
// The cover's thumbnail is one of these, which leaves room for three others.
constexpr std::size_t kPreviewThumbs = 4;

// The member, link and edge queries read either every family or only the families whose
// roots are listed (a JSON array bound to ?1); {families} is replaced accordingly.
constexpr const char* kAllFamilies =
    "SELECT root_asset_id\n"
    "FROM assets NOT INDEXED\n"
    "WHERE is_archived = 0\n"
    "AND COALESCE(asset_kind, 'primary') != 'annotation_ref'\n"
    "GROUP BY root_asset_id\n"
    "HAVING COUNT(*) >= 2\n";
// json_each turns the bound array into one row per root, so one parameter serves a page of any
// length.
constexpr const char* kListedFamilies = "SELECT value FROM json_each(?1)";

// {hint} and {families} are filled by fmt, so any other brace added to this text would need
// doubling. The prompt is cut to 140 characters in SQL, which keeps long prompts out of memory; a
// search therefore sees only that prefix of each prompt.
constexpr const char* kHeaderMemberQuery =
    "SELECT a.id, a.root_asset_id, a.project_id, a.provider,\n"
    "a.title, substr(COALESCE(a.user_prompt, ''), 1, 140),\n"
    "a.source_created_at, a.updated_at, a.thumb_rel_path,\n"
    "a.is_cover, COALESCE(NULLIF(a.media_type, ''), 'image') AS media_type\n"
    "FROM assets a{hint}\n"
    "WHERE a.is_archived = 0\n"
    "AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'\n"
    "AND a.root_asset_id IN (\n"
    "{families}"
    ")\n"
    "ORDER BY a.source_created_at ASC, a.ingested_at ASC";

// CROSS JOIN keeps `asset_projects` as the outer loop in SQLite, so the links are walked once and
// each asset is looked up by id.
constexpr const char* kLinkQuery =
    "SELECT ap.asset_id, ap.project_id\n"
    "FROM asset_projects ap\n"
    "CROSS JOIN assets a ON a.id = ap.asset_id\n"
    "WHERE a.is_archived = 0\n"
    "AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'";

// The same rows as the link query for the listed families, in the same order.
constexpr const char* kListedLinkQuery =
    "SELECT ap.asset_id, ap.project_id\n"
    "FROM assets a INDEXED BY idx_assets_root\n"
    "CROSS JOIN asset_projects ap ON ap.asset_id = a.id\n"
    "WHERE a.root_asset_id IN (SELECT value FROM json_each(?1))\n"
    "AND a.is_archived = 0\n"
    "AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'\n"
    "ORDER BY ap.rowid";

// Carries no condition on live assets: the reader drops an edge when either end is not among the
// members it has read.
constexpr const char* kHeaderEdgeQuery =
    "SELECT e.parent_asset_id, e.child_asset_id\n"
    "FROM asset_edges e";

// Every edge that leaves an asset of the listed families: all those the edge count can use.
constexpr const char* kListedEdgeQuery =
    "SELECT e.parent_asset_id, e.child_asset_id\n"
    "FROM assets a INDEXED BY idx_assets_root\n"
    "CROSS JOIN asset_edges e ON e.parent_asset_id = a.id\n"
    "WHERE a.root_asset_id IN (SELECT value FROM json_each(?1))";

// The part of an asset that a header or a search needs. The prompt prefix is unset when it would
// be blank, and the thumbnail URL may be empty.
struct LightNode {
    std::string id;
    std::string provider;
    std::string media_type;
    std::string thumb_url;
    std::optional<std::string> title;
    std::optional<std::string> prompt_prefix;
    std::int64_t source_created_at = 0;
    bool is_cover = false;
};

// Collects one family while rows arrive. `project_id` is the first project met and `project_ids`
// holds the distinct ones, from the members' own column as well as from the link table.
struct HeaderBuilder {
    std::string root;
    std::vector<LightNode> nodes;
    std::optional<std::string> project_id;
    std::set<std::string> project_ids;  // sorted by byte order, as answered
    std::int64_t latest = 0;
    std::uint64_t edge_count = 0;
};

struct BuiltHeader {
    LineageChainHeader header;
    std::string search_text;  // only built when the query searches
};

bool blank(std::string_view s) { return text::trim(s).empty(); }

// The line break keeps pieces apart: "red" and "cat" become two lines, so a search for "redcat"
// finds nothing.
void join_line(std::string& out, std::string_view piece) {
    if (!out.empty()) out.push_back('\n');
    out += piece;
}

// The lower-cased texts a search looks through: each node's trimmed title and prompt prefix,
// then the modalities and providers, one per line. Lower-casing the joined text at once gives
// the same result as lower-casing each line, in one pass.
std::string search_text_of(const std::vector<LightNode>& nodes, const LineageChainHeader& h) {
    std::string joined;
    for (const auto& n : nodes) {
        if (n.title && !blank(*n.title)) join_line(joined, text::trim(*n.title));
        if (n.prompt_prefix) join_line(joined, text::trim(*n.prompt_prefix));
    }
    for (const auto& m : h.modalities) join_line(joined, m);
    for (const auto& p : h.providers) join_line(joined, p);
    return text::to_lower(joined);
}

// Needs at least one node. It sorts the family's nodes in place and copies from them, so the
// builder stays filled. The oldest node is the fallback for the title when the cover gives none.
BuiltHeader build_header(HeaderBuilder& family, bool with_search_text) {
    std::stable_sort(family.nodes.begin(), family.nodes.end(),
                     [](const LightNode& a, const LightNode& b) { return a.source_created_at < b.source_created_at; });
    std::vector<std::string> media_types, providers;
    BuiltHeader built;
    for (const auto& n : family.nodes) {
        media_types.push_back(n.media_type);
        providers.push_back(n.provider);
    }
    LineageChainHeader& h = built.header;
    h.modalities = collect_modalities(media_types);
    h.providers = collect_providers(providers);
    // Has to follow the modalities and providers, because the search text includes both from the
    // header.
    if (with_search_text) built.search_text = search_text_of(family.nodes, h);

    const LightNode& cover = family.nodes[cover_index(family.nodes)];
    const LightNode& first = family.nodes.front();
    h.root_asset_id = family.root;
    h.title = chain_title(cover.title, first.title, first.prompt_prefix);
    h.project_id = family.project_id;
    h.project_ids.assign(family.project_ids.begin(), family.project_ids.end());
    h.cover_asset_id = cover.id;
    h.cover_thumb_url = cover.thumb_url;
    h.cover_media_type = cover.media_type;
    h.node_count = family.nodes.size();
    h.edge_count = family.edge_count;
    h.is_cross_modal = h.modalities.size() > 1;
    h.latest_updated_at = family.latest;
    // The cover goes first even when its URL is empty, so it takes one of the four places either
    // way. The rest are filled from the newest node backwards, without blanks or repeats: with
    // nodes A to E by age, all with thumbnails and A as cover, the result is A, E, D, C.
    h.preview_thumbs.push_back(cover.thumb_url);
    for (auto it = family.nodes.rbegin(); it != family.nodes.rend() && h.preview_thumbs.size() < kPreviewThumbs; ++it) {
        if (it->thumb_url.empty()) continue;
        if (std::find(h.preview_thumbs.begin(), h.preview_thumbs.end(), it->thumb_url) != h.preview_thumbs.end())
            continue;
        h.preview_thumbs.push_back(it->thumb_url);
    }
    return built;
}

// Maps a project id to its parent id. A failed read gives an empty tree, and chains then count
// only for the projects they are linked to, not for ancestors.
std::unordered_map<std::string, std::optional<std::string>> read_project_tree(SQLite::Database& db) noexcept {
    std::unordered_map<std::string, std::optional<std::string>> tree;
    try {
        SQLite::Statement st(db, "SELECT id, parent_id FROM projects");
        while (st.executeStep()) {
            try {
                // The right side is evaluated first, so a row whose parent cannot be read adds no
                // entry at all.
                tree[row::text(st, 0)] = row::opt_text(st, 1);
            } catch (const ColumnError&) {
            }
        }
    } catch (const std::exception&) {
        tree.clear();
    }
    return tree;
}

// A chain counts once for every project it is linked to and for each of that project's
// ancestors, however many paths lead there.
void count_chain_projects(const std::vector<std::string>& ids,
                          const std::unordered_map<std::string, std::optional<std::string>>& tree,
                          LineageChainHeadersPage& page) {
    // A chain without projects goes to the unassigned counter and touches no project.
    if (ids.empty()) {
        ++page.unassigned_count;
        return;
    }
    std::unordered_set<std::string> visited;
    for (const auto& linked : ids) {
        std::string current = linked;
        for (int step = 0; step < kMaxAncestorSteps; ++step) {
            // The set is shared by all links of the chain, so a project met again ends the walk,
            // as does a loop among parents. If A and B are both linked and share the parent P, the
            // first walk counts A and P, the second counts B and stops at P.
            if (!visited.insert(current).second) break;
            ++page.project_counts[current];
            auto it = tree.find(current);
            if (it == tree.end() || !it->second || blank(*it->second)) break;
            current = *it->second;
        }
    }
}

// The families with at least two live members, their members in time order, project links
// and edge counts: all families, or only those whose roots `listed` names (a JSON array).
struct Families {
    // In the order of each family's earliest member; the families of equal age in a sorted page
    // keep that order.
    std::vector<HeaderBuilder> list;
    // Position in `list` by root. Positions stay right when the vector grows, where pointers would
    // not.
    std::unordered_map<std::string, std::size_t> of_root;
    // Root by member id, for the members read. The link and edge passes use it to find the family
    // and to ignore assets outside those families.
    std::unordered_map<std::string, std::string> root_of_member;
};

Families read_families(SQLite::Database& db, std::uint16_t port, const std::string& media_key,
                       const std::optional<std::string>& listed) {
    Families families;
    // Without a list the statements have no ?1, and binding a parameter that does not exist would
    // throw.
    auto bind_listed = [&](SQLite::Statement& st) {
        if (listed) st.bind(1, *listed);
    };

    sqlite_errors_as_app_errors([&] {
        // The index hint is given only with a list: a few roots are quick to look up by index,
        // while the full read has to visit the live assets anyway.
        SQLite::Statement st(db, fmt::format(fmt::runtime(kHeaderMemberQuery),
                                             fmt::arg("hint", listed ? " INDEXED BY idx_assets_root" : ""),
                                             fmt::arg("families", listed ? kListedFamilies : kAllFamilies)));
        bind_listed(st);
        while (st.executeStep()) {
            LightNode n;
            n.id = row::text(st, 0);
            std::string root = row::text(st, 1);
            auto project_id = row::opt_text(st, 2);
            n.provider = row::text(st, 3);
            n.title = row::opt_text(st, 4);
            n.prompt_prefix = row::opt_text(st, 5);
            // The query turns a missing prompt into an empty text; unsetting it here lets title
            // and search treat both as no prompt.
            if (n.prompt_prefix && blank(*n.prompt_prefix)) n.prompt_prefix.reset();
            n.source_created_at = row::i64(st, 6);
            const std::int64_t updated_at = row::i64(st, 7);
            const bool has_thumb = row::opt_text(st, 8).has_value();
            n.is_cover = row::i32(st, 9) != 0;
            n.media_type = node_media_type(row::opt_text(st, 10));
            // Only whether a thumbnail path exists is used; the URL is built from the asset id.
            n.thumb_url = media_urls_versioned(port, media_key, n.id, has_thumb, std::nullopt).thumb;

            const std::int64_t latest = std::max(updated_at, n.source_created_at);
            families.root_of_member[n.id] = root;
            auto [it, fresh] = families.of_root.try_emplace(root, families.list.size());
            // A new family starts without a project, since the check below rejects blank ids for
            // first and later members alike.
            if (fresh) families.list.push_back({root, {}, std::nullopt, {}, latest, 0});
            HeaderBuilder& family = families.list[it->second];
            if (project_id && !blank(*project_id)) {
                if (!family.project_id) family.project_id = project_id;
                family.project_ids.insert(*project_id);
            }
            family.latest = std::max(family.latest, latest);
            family.nodes.push_back(std::move(n));
        }
    });
    // With no members there is nothing a link or an edge could be attached to.
    if (families.list.empty()) return families;

    try {
        SQLite::Statement st(db, listed ? kListedLinkQuery : kLinkQuery);
        bind_listed(st);
        while (st.executeStep()) {
            try {
                const std::string asset = row::text(st, 0);
                std::string project = row::text(st, 1);
                if (blank(project)) continue;
                auto member = families.root_of_member.find(asset);
                if (member == families.root_of_member.end()) continue;
                HeaderBuilder& family = families.list[families.of_root.at(member->second)];
                // A member's own project wins, because the member pass has already run. Otherwise
                // the first link read decides, which is why both link queries have to deliver rows
                // in the same order.
                if (!family.project_id) family.project_id = project;
                family.project_ids.insert(std::move(project));
            } catch (const ColumnError&) {
            }
        }
    } catch (const SQLite::Exception&) {
        // Without the link table, chains count only their members' own projects.
    }

    try {
        SQLite::Statement st(db, listed ? kListedEdgeQuery : kHeaderEdgeQuery);
        bind_listed(st);
        while (st.executeStep()) {
            try {
                auto parent = families.root_of_member.find(row::text(st, 0));
                auto child = families.root_of_member.find(row::text(st, 1));
                if (parent == families.root_of_member.end() || child == families.root_of_member.end() ||
                    parent->second != child->second)
                    continue;
                // Only the number is kept; a header answers no edges.
                ++families.list[families.of_root.at(parent->second)].edge_count;
            } catch (const ColumnError&) {
            }
        }
    } catch (const SQLite::Exception&) {
        // Edge counts stay at 0.
    }
    return families;
}

// No limit gives 60, a limit of 0 gives 1 and a limit of 1000 gives 300.
std::uint64_t page_limit(const LineageChainHeadersQuery& query) {
    return std::clamp<std::uint64_t>(query.limit.value_or(kDefaultLimit), 1, kMaxLimit);
}

// Call it once the items and `total_matched` are final. With offset 60, 60 items and 130 matches,
// 120 is below 130 and there is more. The sum is held at the maximum when it would wrap, so a huge
// offset reports no further page.
void finish_page(LineageChainHeadersPage& page, const LineageChainHeadersQuery& query) {
    const std::uint64_t offset = query.offset.value_or(0);
    const std::uint64_t shown = offset > UINT64_MAX - page.items.size() ? UINT64_MAX : offset + page.items.size();
    page.has_more = shown < page.total_matched;
}

// Whether a chain with these project ids passes the project filter.
class ProjectFilter {
public:
    // A missing project id and an empty one both mean no filter. The subtree is collected once
    // here, so that `passes` needs no query per chain.
    ProjectFilter(SQLite::Database& db, const LineageChainHeadersQuery& query) : wanted_(query.project_id.value_or("")) {
        if (!wanted_.empty() && wanted_ != kUnassignedProjectFilter) {
            auto ids = collect_project_subtree_ids(db, wanted_);
            subtree_.insert(ids.begin(), ids.end());
        }
    }

    // The unassigned value is tested first because it asks for the absence of projects; otherwise
    // one id inside the wanted subtree is enough.
    bool passes(const std::vector<std::string>& ids) const {
        if (wanted_ == kUnassignedProjectFilter) return ids.empty();
        if (wanted_.empty()) return true;
        return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return subtree_.contains(id); });
    }

private:
    std::string wanted_;
    std::unordered_set<std::string> subtree_;
};

// A missing or unknown kind lets every chain pass.
bool passes_kind(const LineageChainHeadersQuery& query, bool cross_modal) {
    const std::string_view kind = query.filter_kind ? std::string_view(*query.filter_kind) : std::string_view();
    if (kind == "cross_modal") return cross_modal;
    if (kind == "single_modal") return !cross_modal;
    return true;
}

// Every family read with all its members: the only way when the answer searches their texts.
LineageChainHeadersPage page_from_members(SQLite::Database& db, std::uint16_t port, const std::string& media_key,
                                          const LineageChainHeadersQuery& query, const std::string& search) {
    Families families = read_families(db, port, media_key, std::nullopt);
    LineageChainHeadersPage page;
    if (families.list.empty()) return page;

    std::vector<BuiltHeader> headers;
    headers.reserve(families.list.size());
    for (auto& family : families.list)
        if (family.nodes.size() > 1) headers.push_back(build_header(family, !search.empty()));
    // Equal times keep the order of the member read, so repeated calls page through the same
    // sequence.
    std::stable_sort(headers.begin(), headers.end(), [](const BuiltHeader& a, const BuiltHeader& b) {
        return a.header.latest_updated_at > b.header.latest_updated_at;
    });

    // Taken before any filter, as are the project counters below: they describe the whole library,
    // whatever the query asks.
    page.total_all = headers.size();
    const auto tree = read_project_tree(db);
    for (const auto& built : headers) count_chain_projects(built.header.project_ids, tree, page);

    const ProjectFilter projects(db, query);
    // Points into `headers`, which must not grow or be reordered from here on.
    std::vector<const BuiltHeader*> matched;
    for (const auto& built : headers) {
        if (!projects.passes(built.header.project_ids)) continue;
        // `search` arrives trimmed and lower-cased, so only the texts need lowering. The title is
        // tested on its own because it is built by `chain_title` and need not equal a line of the
        // search text.
        if (!search.empty() && text::to_lower(built.header.title).find(search) == std::string::npos &&
            built.search_text.find(search) == std::string::npos)
            continue;
        // Counted after the project and search filters but before the kind filter, so both numbers
        // stay meaningful whichever kind is selected.
        if (built.header.is_cross_modal)
            ++page.cross_modal_count;
        else
            ++page.single_modal_count;
        if (!passes_kind(query, built.header.is_cross_modal)) continue;
        matched.push_back(&built);
    }
    page.total_matched = matched.size();

    const std::uint64_t limit = page_limit(query);
    for (std::uint64_t i = query.offset.value_or(0); i < matched.size() && page.items.size() < limit; ++i)
        page.items.push_back(matched[i]->header);
    finish_page(page, query);
    return page;
}

// The project counters of the page over numbered projects: the same walk as
// count_chain_projects, with each project's parent looked up once for the whole call.
class NumberedProjectCounts {
public:
    // Appends to the caller's vector each parent that is not listed yet, so numbers already given
    // out stay valid. With projects [B] and B under A, B is 0, A is added as 1, and the loop then
    // reaches A and finds its parent too.
    NumberedProjectCounts(std::vector<std::string>& projects,
                          const std::unordered_map<std::string, std::optional<std::string>>& tree)
        : projects_(projects) {
        std::unordered_map<std::string, std::uint32_t> number_of;
        for (std::uint32_t i = 0; i < projects_.size(); ++i) number_of.emplace(projects_[i], i);
        for (std::uint32_t i = 0; i < projects_.size(); ++i) {
            auto it = tree.find(projects_[i]);
            if (it == tree.end() || !it->second || blank(*it->second)) {
                parent_.push_back(kNone);
                continue;
            }
            // The current size is the number the parent gets if it is new; an already numbered
            // parent keeps its own.
            auto [known, fresh] = number_of.try_emplace(*it->second, static_cast<std::uint32_t>(projects_.size()));
            if (fresh) projects_.push_back(*it->second);  // walked later in this loop
            parent_.push_back(known->second);
        }
        // Sized after the loop, when the list has stopped growing, so that every number has a
        // counter.
        counts_.assign(projects_.size(), 0);
    }

    // With B as 0 and its parent A as 1, a chain linked to both adds one to each: the walk from B
    // counts B and A, and the walk from A stops at once.
    void add_chain(const std::uint32_t* ids, std::uint32_t count) {
        if (count == 0) {
            ++unassigned_;
            return;
        }
        // Cleared rather than created anew, so its memory is reused from chain to chain.
        visited_.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t current = ids[i];
            for (int step = 0; step < kMaxAncestorSteps; ++step) {
                if (std::find(visited_.begin(), visited_.end(), current) != visited_.end()) break;
                visited_.push_back(current);
                ++counts_[current];
                if (parent_[current] == kNone) break;
                current = parent_[current];
            }
        }
    }

    // Projects that no chain reached are left out, as they are in the map that
    // `count_chain_projects` fills.
    void fill(LineageChainHeadersPage& page) const {
        page.unassigned_count = unassigned_;
        for (std::size_t i = 0; i < counts_.size(); ++i)
            if (counts_[i] != 0) page.project_counts.emplace(projects_[i], counts_[i]);
    }

private:
    // Marks a project without a parent; it is no valid position in `parent_`.
    static constexpr std::uint32_t kNone = UINT32_MAX;
    // The caller's own vector, which has to outlive this object: `fill` reads the names from it.
    std::vector<std::string>& projects_;
    std::vector<std::uint32_t> parent_;
    std::vector<std::uint64_t> counts_;
    std::vector<std::uint32_t> visited_;
    std::uint64_t unassigned_ = 0;
};

// Counters and filters from the family summary; only the families of the page are read
// member by member. Nullopt when the summary cannot answer (see read_family_summaries).
std::optional<LineageChainHeadersPage> page_from_summary(SQLite::Database& db, std::uint16_t port,
                                                         const std::string& media_key,
                                                         const LineageChainHeadersQuery& query,
                                                         std::optional<FamilySummaries> summaries) {
    if (!summaries) return std::nullopt;
    LineageChainHeadersPage page;
    if (summaries->families.empty()) return page;

    page.total_all = summaries->families.size();
    // Runs before `in_filter` is sized, because the constructor may lengthen the project list.
    NumberedProjectCounts counts(summaries->projects, read_project_tree(db));
    for (const auto& family : summaries->families)
        counts.add_chain(summaries->project_refs.data() + family.first_project, family.project_count);
    counts.fill(page);

    const ProjectFilter filter(db, query);
    std::vector<bool> in_filter(summaries->projects.size());
    // Each project is tested once, so a family's check is a lookup by number instead of a text
    // comparison.
    for (std::size_t i = 0; i < in_filter.size(); ++i) in_filter[i] = filter.passes({summaries->projects[i]});
    const bool unassigned_only = query.project_id.value_or("") == kUnassignedProjectFilter;
    const bool any_project = query.project_id.value_or("").empty();

    const std::uint64_t offset = query.offset.value_or(0);
    const std::uint64_t limit = page_limit(query);
    std::vector<std::string> page_roots;
    for (const auto& family : summaries->families) {
        const std::uint32_t* ids = summaries->project_refs.data() + family.first_project;
        // The first two cases are decided apart because a family without projects has no number to
        // look up, and `any_of` over an empty range is false.
        const bool passes = unassigned_only ? family.project_count == 0
                            : any_project   ? true
                                            : std::any_of(ids, ids + family.project_count,
                                                          [&](std::uint32_t id) { return in_filter[id]; });
        if (!passes) continue;
        if (family.cross_modal)
            ++page.cross_modal_count;
        else
            ++page.single_modal_count;
        if (!passes_kind(query, family.cross_modal)) continue;
        // Before the increment, `total_matched` is this family's position among the matches. With
        // offset 2 and limit 2, positions 2 and 3 are taken and later matches are only counted.
        // The page follows the order of the summary, as nothing is sorted here.
        if (page.total_matched >= offset && page_roots.size() < limit)
            page_roots.emplace_back(summaries->root(family));
        ++page.total_matched;
    }
    // An offset past the last match still answers all counters, without reading any member.
    if (page_roots.empty()) {
        finish_page(page, query);
        return page;
    }

    std::string listed;
    try {
        listed = codec::compact(page_roots);
    } catch (const std::exception&) {
        return std::nullopt;  // a root that is not valid text: the full read handles it
    }
    Families families = read_families(db, port, media_key, listed);
    // The member read returns families by their earliest member, so the page order is restored
    // from `page_roots`.
    for (const auto& root : page_roots) {
        auto it = families.of_root.find(root);
        // The summary promised a family that the members do not bear out, so the whole page is
        // given up in favour of the full read.
        if (it == families.of_root.end() || families.list[it->second].nodes.size() < 2) return std::nullopt;
        page.items.push_back(build_header(families.list[it->second], false).header);
    }
    finish_page(page, query);
    return page;
}

}  // namespace

LineageChainHeadersPage list_lineage_chain_headers(SQLite::Database& db, std::uint16_t port,
                                                   const std::string& media_key,
                                                   const LineageChainHeadersQuery& query) {
    // A search made only of spaces becomes empty here and takes the summary route.
    const std::string search = text::to_lower(text::trim(query.search.value_or("")));
    if (!search.empty()) return page_from_members(db, port, media_key, query, search);

    // One snapshot for the summary and the page's members, unless the caller holds one. A large
    // library's summary is read in slices just before; it stands only when nothing was
    // committed between its reading and the snapshot.
    std::optional<SQLite::Transaction> snapshot;
    std::optional<FamilySummaries> summaries;
    // Autocommit is on when no transaction is open; inside a caller's transaction a second one
    // could not be started, and the caller's already gives one view.
    if (sqlite3_get_autocommit(db.getHandle()) != 0) {
        std::optional<std::int64_t> version;
        try {
            // Read before the slices, so that a commit during them shows up as a changed version
            // below.
            version = data_version(db);
            summaries = read_family_summaries_in_slices(db, kParallelRowsFrom);
        } catch (const SQLite::Exception&) {
            summaries.reset();
        }
        // If the transaction cannot be opened, the page is still answered, only without a snapshot
        // of its own.
        try {
            // A deferred transaction takes its view of the database at the first read inside it,
            // not at BEGIN.
            snapshot.emplace(db, SQLite::TransactionBehavior::DEFERRED);
            if (summaries && data_version(db) != *version) summaries.reset();
        } catch (const SQLite::Exception&) {
            summaries.reset();
        }
    }
    // Reached with a caller's transaction, after a failed or outdated sliced read, or when the
    // slices gave no summary.
    if (!summaries) summaries = read_family_summaries(db);
    auto page = page_from_summary(db, port, media_key, query, std::move(summaries));
    // Runs inside the same snapshot with an empty search, so no search texts are built.
    if (!page) page = page_from_members(db, port, media_key, query, search);
    // If anything above throws, the transaction's destructor rolls back; as it only read, nothing
    // is lost.
    if (snapshot) snapshot->commit();
    return std::move(*page);
}

}  // namespace brevonix::db
