#include "search/text_matches.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <system_error>
#include <tuple>

namespace brevonix::db {

namespace {

// Fewer full-text matches than one per this many rows are few.
constexpr std::int64_t kFewMatchesPerRow = 32;
// The first look for a term's matches, and the density within it that makes it common: at
// least kCommonMatchesPerRow times the density of few.
constexpr std::int64_t kFirstLook = 2048;
constexpr std::int64_t kCommonMatchesPerRow = 4;

constexpr const char* kFirstMatches = "SELECT rowid FROM assets_fts WHERE assets_fts MATCH ?1 LIMIT ?2";

constexpr const char* kFullTextRows =
    "SELECT rowid FROM assets_fts WHERE assets_fts MATCH ?1 AND rowid BETWEEN ?2 AND ?3";
// The rows found through conversation titles (of the conversations in a rowid range) and tag
// names.
constexpr const char* kTitleRows =
    "SELECT rowid FROM assets WHERE conversation_id IN "
    "(SELECT id FROM conversations WHERE rowid BETWEEN ?2 AND ?3 AND title LIKE ?1)";
constexpr const char* kTagRows =
    "SELECT rowid FROM assets WHERE id IN (SELECT asset_id FROM asset_tags WHERE tag_id IN "
    "(SELECT id FROM tags WHERE name LIKE ?1))";

void sort_unique(std::vector<std::int64_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

std::pair<std::int64_t, std::int64_t> rowid_bounds(SQLite::Database& db, RowidTable table) {
    // Two subqueries: each is one step to an end of the table, where MIN and MAX together scan it.
    const char* sql = table == RowidTable::Assets
                          ? "SELECT (SELECT MIN(rowid) FROM assets), (SELECT MAX(rowid) FROM assets)"
                          : "SELECT (SELECT MIN(rowid) FROM conversations), (SELECT MAX(rowid) FROM conversations)";
    return sqlite_errors_as_app_errors([&] {
        SQLite::Statement bounds(db, sql);
        if (bounds.executeStep() && !bounds.getColumn(0).isNull())
            return std::pair(bounds.getColumn(0).getInt64(), bounds.getColumn(1).getInt64());
        return std::pair<std::int64_t, std::int64_t>(0, -1);
    });
}


RowidSet::RowidSet(std::vector<std::int64_t> rowids) : rowids_(std::move(rowids)) {
    if (rowids_.empty()) return;
    const auto span = static_cast<std::uint64_t>(rowids_.back()) - static_cast<std::uint64_t>(rowids_.front());
    if (span / 64 > rowids_.size()) return;  // sparse: binary search instead
    bits_.assign(span / 64 + 1, 0);
    for (const auto r : rowids_) {
        const auto at = static_cast<std::uint64_t>(r) - static_cast<std::uint64_t>(rowids_.front());
        bits_[at / 64] |= std::uint64_t{1} << (at % 64);
    }
}

bool RowidSet::contains(std::int64_t rowid) const {
    if (rowids_.empty() || rowid < rowids_.front() || rowid > rowids_.back()) return false;
    if (bits_.empty()) return std::binary_search(rowids_.begin(), rowids_.end(), rowid);
    const auto at = static_cast<std::uint64_t>(rowid) - static_cast<std::uint64_t>(rowids_.front());
    return (bits_[at / 64] >> (at % 64)) & 1;
}

TextMatches::TextMatches(SQLite::Database& db, std::vector<TextTerm> terms) : db_(db), terms_(std::move(terms)) {
    // Other connections see only committed rows, and a database without a file has none to
    // give them: then everything runs on the caller's connection.
    const char* file = sqlite3_db_filename(db_.getHandle(), "main");
    const bool can_share = file && *file && sqlite3_get_autocommit(db_.getHandle()) != 0;
    std::tie(first_, last_) = rowid_bounds(db_, RowidTable::Assets);

    const bool large = can_share && span() >= kParallelRowsFrom;
    unsigned workers = large ? burst_workers() : 1;
    // A term that the full-text table finds in few rows is read faster on one connection than
    // workers could start; the first term's first matches tell, and when they are all of its
    // matches they stand for its full-text rows.
    std::optional<std::vector<std::int64_t>> first_term_rows;
    if (workers > 1) {
        sqlite_errors_as_app_errors([&] {
            SQLite::Statement probe(db_, kFirstMatches);
            std::vector<std::int64_t> rows;
            auto read = [&](std::int64_t limit) {
                probe.reset();
                probe.bind(1, terms_.front().phrase);
                probe.bind(2, limit);
                rows.clear();
                while (probe.executeStep()) rows.push_back(probe.getColumn(0).getInt64());
                return static_cast<std::int64_t>(rows.size()) < limit;  // all of them
            };
            // A short look first: a term found in every few rows from the start is common,
            // and the long look (one row in 32 of the library) would only delay the workers.
            const std::int64_t few = span() / kFewMatchesPerRow;
            bool all = read(std::min(kFirstLook, few));
            if (!all && few > kFirstLook) {
                const std::int64_t looked = rows.back() - first_ + 1;
                if (looked > 0 && looked * kCommonMatchesPerRow <= kFirstLook * kFewMatchesPerRow) return;
                all = read(few);
            }
            if (all) {
                workers = 1;
                std::erase_if(rows, [&](std::int64_t r) { return r < first_ || r > last_; });
                first_term_rows = std::move(rows);
            }
        });
    }

    // Several ranges a worker: one that finishes early, its core less busy, takes the next.
    const std::int64_t ranges = workers > 1 ? static_cast<std::int64_t>(workers) * kRangesPerWorker : 1;
    const std::int64_t step = (span() + ranges - 1) / ranges;
    for (std::int64_t i = 0; i < ranges; ++i) {
        Part part;
        part.low = first_ + i * step;
        part.high = i + 1 == ranges ? last_ : part.low + step - 1;
        parts_.push_back(std::move(part));
    }
    text_parts_ = parts_.size();
    if (first_term_rows) parts_.front().first_term = std::move(first_term_rows);
    // The conversation titles, in rowid ranges where there are many (and few full-text rows),
    // and the tag names.
    const auto [first_title, last_title] = rowid_bounds(db_, RowidTable::Conversations);
    const std::int64_t titles = last_title >= first_title ? last_title - first_title + 1 : 0;
    // Split only beside few full-text rows: with range workers, one more reader of all titles
    // finishes well before them.
    const unsigned title_parts = workers == 1 && can_share && titles >= kParallelRowsFrom ? range_workers() : 1;
    const std::int64_t title_step = (titles + title_parts - 1) / title_parts;
    for (unsigned i = 0; i < title_parts; ++i) {
        Part part{.source = Source::Titles};
        part.low = first_title + static_cast<std::int64_t>(i) * title_step;
        part.high = i + 1 == title_parts ? last_title : part.low + title_step - 1;
        parts_.push_back(std::move(part));
    }
    parts_.push_back(Part{.source = Source::Tags});
    if (workers == 1) {
        // Few full-text rows, read on the caller's connection; the titles of a large library
        // are read beside them.
        if (title_parts > 1) {
            for (Part& part : parts_) {
                if (part.source != Source::Titles) continue;
                try {
                    sides_.push_back(start(part, file, false));
                } catch (const std::system_error&) {
                    break;  // wait() reads what has no thread
                }
            }
        }
        return;
    }

    const std::string path = file;
    try {
        own_ = ConnectionKeeper::readers().lend(path);
    } catch (const SQLite::Exception&) {
        // The caller's connection does its own reads.
    }
    // The full-text ranges are taken in turn by `workers` threads; the titles and the tags have
    // one each. A part no thread did is left to wait().
    try {
        for (unsigned i = 0; i < workers; ++i) threads_.push_back(start_ranges(path));
        for (std::size_t i = text_parts_; i < parts_.size(); ++i) threads_.push_back(start(parts_[i], path, true));
    } catch (const std::system_error&) {
    }
}

std::thread TextMatches::start_ranges(const std::string& path) {
    return std::thread([this, path] {
        try {
            ConnectionKeeper::Lease conn = ConnectionKeeper::readers().lend(path);
            for (std::size_t i; (i = next_range_.fetch_add(1, std::memory_order_relaxed)) < text_parts_;) {
                Part& part = parts_[i];
                try {
                    run_part(conn.db(), part);
                    part.done = true;
                } catch (...) {
                    part.error = std::current_exception();
                    conn.discard();
                    break;  // the other workers take the rest
                }
            }
        } catch (...) {
            // No connection: the ranges are taken by the other workers or done by wait().
        }
        finished_.fetch_add(1, std::memory_order_release);
    });
}

std::thread TextMatches::start(Part& part, const std::string& path, bool counted) {
    return std::thread([this, &part, path, counted] {
        try {
            ConnectionKeeper::readers().run_on(path, [&](SQLite::Database& conn) { run_part(conn, part); });
            part.done = true;
        } catch (...) {
            part.error = std::current_exception();
        }
        if (counted) finished_.fetch_add(1, std::memory_order_release);
    });
}

TextMatches::~TextMatches() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    for (auto& t : sides_)
        if (t.joinable()) t.join();
}

bool TextMatches::ready() const { return finished_.load(std::memory_order_acquire) == threads_.size(); }

void TextMatches::run_part(SQLite::Database& conn, Part& part) const {
    part.per_term.assign(terms_.size(), {});
    SQLite::Statement st(conn, part.source == Source::Titles ? kTitleRows
                               : part.source == Source::Tags ? kTagRows
                                                             : kFullTextRows);
    for (std::size_t t = 0; t < terms_.size(); ++t) {
        st.reset();
        st.bind(1, part.source == Source::FullText ? terms_[t].phrase : terms_[t].pattern);
        if (part.source != Source::Tags) {
            st.bind(2, part.low);
            st.bind(3, part.high);
        }
        auto& out = part.per_term[t];
        if (t == 0 && part.first_term) {
            out = *part.first_term;
            continue;
        }
        while (st.executeStep()) out.push_back(st.getColumn(0).getInt64());
    }
}

RowidSet TextMatches::wait() {
    for (auto& t : threads_) t.join();
    threads_.clear();
    // Whatever a worker could not do (or all of it, without workers) is done here, where a
    // failure is the caller's connection's failure; the side readers' parts last.
    const bool sides = !sides_.empty();
    for (Part& part : parts_)
        if (!part.done && !(sides && part.source == Source::Titles))
            sqlite_errors_as_app_errors([&] { run_part(db_, part); });
    for (auto& t : sides_) t.join();
    sides_.clear();
    for (Part& part : parts_)
        if (!part.done) sqlite_errors_as_app_errors([&] { run_part(db_, part); });

    std::vector<std::int64_t> common;
    for (std::size_t t = 0; t < terms_.size(); ++t) {
        // The ranges are disjoint and in rowid order, and the full-text table gives each one's
        // rows in rowid order: joined, they are normally in order already. The few rows found
        // through titles and tags are merged in.
        std::vector<std::int64_t> text_rows, other_rows;
        for (Part& part : parts_) {
            auto& into = part.source != Source::FullText ? other_rows : text_rows;
            into.insert(into.end(), part.per_term[t].begin(), part.per_term[t].end());
        }
        if (!std::is_sorted(text_rows.begin(), text_rows.end())) std::sort(text_rows.begin(), text_rows.end());
        text_rows.erase(std::unique(text_rows.begin(), text_rows.end()), text_rows.end());
        sort_unique(other_rows);
        std::vector<std::int64_t> rows;
        rows.reserve(text_rows.size() + other_rows.size());
        std::set_union(text_rows.begin(), text_rows.end(), other_rows.begin(), other_rows.end(),
                       std::back_inserter(rows));
        if (t == 0) {
            common = std::move(rows);
        } else {
            std::vector<std::int64_t> both;
            std::set_intersection(common.begin(), common.end(), rows.begin(), rows.end(), std::back_inserter(both));
            common = std::move(both);
        }
    }
    return RowidSet(std::move(common));
}

}  // namespace brevonix::db
