#include "vault/rebuild_bulk.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "db/full_text_fill.h"
#include "db/kept_totals.h"
#include "db/schema.h"
#include "vault/rebuild.h"
#include "vault/rebuild_scan.h"
#include "vault/rebuild_summaries.h"

namespace brevonix::vault {

namespace {

double seconds_from(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The triggers that keep derived data in step with `assets` and `asset_texts` row by row: the
// full-text index (and the text of a deleted asset, which the rebuild removes itself), the
// lineage family summary and the colour table. FTS5 writes its pending terms out at the end of
// every statement that touches the table, so filling it through its triggers row by row makes
// one small index segment per asset and then merges them again; the family summary would be
// recomputed at every member's insert. A statement that fires any trigger also has SQLite keep
// a copy of every page it touches aside until it ends (tens of kilobytes an asset).
constexpr const char* kRowByRowTriggers[] = {
    "trg_assets_ai",         "trg_assets_ad",         "trg_assets_au",         "trg_asset_texts_ai",
    "trg_asset_texts_ad",    "trg_asset_texts_au",    "trg_lineage_assets_ai", "trg_lineage_assets_ad",
    "trg_lineage_assets_au", "trg_lineage_links_ai",  "trg_lineage_links_ad",  "trg_lineage_links_au",
    "trg_asset_colours_ai",  "trg_asset_colours_ad",  "trg_asset_colours_au"};

bool is_colour_trigger(std::string_view name) { return name.starts_with("trg_asset_colours_"); }

// Inserting a million rows into a dozen indexes of `assets` in row order touches their pages
// at random; made again after the rows, each index is one sort. So are the list-order indexes
// of the family summary and the lineage picks, after those are filled in root order. Unique
// indexes stay (the rows' INSERT OR REPLACE depends on them), and so does an index a remaining
// trigger names.
constexpr const char* kSecondaryIndexes =
    "SELECT m.name, m.sql, m.tbl_name LIKE 'lineage%' FROM sqlite_master m "
    "JOIN pragma_index_list(m.tbl_name) il ON il.name = m.name "
    "WHERE m.type = 'index' AND m.sql IS NOT NULL AND il.\"unique\" = 0 AND il.origin = 'c' "
    "AND m.tbl_name IN ('assets', 'asset_tags', 'asset_projects', 'asset_edges', 'lineage_families', "
    "'lineage_picks') "
    "AND NOT EXISTS (SELECT 1 FROM sqlite_master t WHERE t.type = 'trigger' AND instr(t.sql, m.name) > 0) "
    "ORDER BY m.rowid";

// The page cache while the rebuild writes (the connections' usual one is 32 MB): the tables'
// right-hand pages and the tag and project links stay in memory.
constexpr long long kBulkCacheKib = 64 * 1024;

// Pending full-text terms held in memory before FTS5 writes them out as a segment (its default
// is 1 MB): fewer, larger segments, so far less merging while the index is filled.
constexpr long long kBulkFullTextHash = 64LL * 1024 * 1024;

// Batches of rows read ahead for each full-text worker while an index is made, so that a worker
// seldom runs dry meanwhile: some 50 MB of text for eight workers. Twice as many kept them busier
// but lifted the peak memory of a million-asset rebuild by another 55 MB, past 600 MB.
constexpr std::size_t kBatchesAhead = 12;

std::string quoted_name(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// The full-text table's setting `key` as stored, or nothing when it has no row.
std::optional<std::string> full_text_setting(SQLite::Database& db, const char* key) {
    SQLite::Statement st(db, "SELECT v FROM assets_fts_config WHERE k = ?1");
    st.bind(1, key);
    if (!st.executeStep()) return std::nullopt;
    return st.getColumn(0).getString();
}

void set_full_text_setting(SQLite::Database& db, const char* key, long long value) {
    SQLite::Statement st(db, "INSERT INTO assets_fts(assets_fts, rank) VALUES (?1, ?2)");
    st.bind(1, key);
    st.bind(2, static_cast<int64_t>(value));
    st.exec();
}

// FTS5's own refill, on this thread, with a larger pending-terms hash for its duration.
void fill_full_text_in_one_pass(SQLite::Database& db) {
    const std::optional<std::string> hash = full_text_setting(db, "hashsize");
    set_full_text_setting(db, "hashsize", kBulkFullTextHash);
    db.exec("INSERT INTO assets_fts(assets_fts) VALUES('rebuild')");
    if (hash) {
        SQLite::Statement put(db, "INSERT INTO assets_fts(assets_fts, rank) VALUES ('hashsize', ?1)");
        put.bind(1, *hash);
        put.exec();
    } else {
        // Back to FTS5's default for this connection, then no stored setting, as before.
        set_full_text_setting(db, "hashsize", 1024 * 1024);
        db.exec("DELETE FROM assets_fts_config WHERE k = 'hashsize'");
    }
}

// The index's folder, where the full-text scratch files go; nothing for an index in memory.
std::optional<std::filesystem::path> index_folder(SQLite::Database& db) {
    const char* file = sqlite3_db_filename(db.getHandle(), "main");
    if (!file || !*file) return std::nullopt;
    return std::filesystem::path(file).parent_path();
}

// The keys of an index are sorted in runs of this size (the connection's page cache bounds a
// run) and the runs merged, on SQLite's helper threads; a run as large as the rebuild's page
// cache would be sorted on the writing thread itself. Measured at a million assets, four of the
// indexes took 5.0 s this way against 8.4 s in one run each, and all of them 36 to 45 s against
// 51 to 54 s.
constexpr long long kIndexSortRunKib = 8 * 1024;

// While it lives, the connection sorts the indexes it makes on helper threads (the rebuild's
// thread count: the machine's cores, at most eight, which is also SQLite's own limit) in runs
// of kIndexSortRunKib, its page cache made that small meanwhile; both settings come back at
// its end.
class IndexSortThreads {
public:
    explicit IndexSortThreads(SQLite::Database& db)
        : db_(db),
          threads_(db.execAndGet("PRAGMA threads").getInt()),
          cache_size_(db.execAndGet("PRAGMA cache_size").getInt64()) {
        db.exec("PRAGMA threads = " + std::to_string(rebuild_thread_count()));
        db.exec("PRAGMA cache_size = -" + std::to_string(kIndexSortRunKib));
    }
    ~IndexSortThreads() {
        try {
            db_.exec("PRAGMA cache_size = " + std::to_string(cache_size_));
            db_.exec("PRAGMA threads = " + std::to_string(threads_));
        } catch (const SQLite::Exception&) {
            // the connection keeps the small cache and the helpers; nothing of the index depends on them
        }
    }
    IndexSortThreads(const IndexSortThreads&) = delete;
    IndexSortThreads& operator=(const IndexSortThreads&) = delete;

private:
    SQLite::Database& db_;
    const int threads_;
    const long long cache_size_;
};

}  // namespace

BulkLoad::BulkLoad(SQLite::Database& db, bool spool_full_text, bool sort_on_helpers)
    : db_(db), sort_on_helpers_(sort_on_helpers) {
    cache_size_ = db.execAndGet("PRAGMA cache_size").getInt64();
    db.exec("PRAGMA cache_size = -" + std::to_string(kBulkCacheKib));

    SQLite::Statement find(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
    for (const char* name : kRowByRowTriggers) {
        find.reset();
        find.bind(1, name);
        if (!find.executeStep() || find.getColumn(0).isNull()) continue;
        triggers_.push_back(find.getColumn(0).getString());
        refill_colours_ = refill_colours_ || is_colour_trigger(name);
        find.reset();
        db.exec(std::string("DROP TRIGGER \"") + name + "\"");
    }
    // The kept totals and lineage picks: recomputed in one pass by `finish`, which makes their
    // triggers again.
    for (const char* name : db::kKeptTotalRowTriggers) db.exec(std::string("DROP TRIGGER IF EXISTS ") + name);

    std::vector<std::string> names;
    {
        SQLite::Statement list(db, kSecondaryIndexes);
        while (list.executeStep()) {
            names.push_back(quoted_name(list.getColumn(0).getString()));
            if (list.getColumn(2).getInt())
                lineage_indexes_.emplace_back(list.getColumn(0).getString(), list.getColumn(1).getString());
            else
                indexes_.push_back(list.getColumn(1).getString());
        }
    }
    for (const auto& quoted : names) db.exec("DROP INDEX " + quoted);
    if (spool_full_text)
        if (const auto folder = index_folder(db)) spool_.emplace(*folder);
}

BulkLoad::~BulkLoad() {
    try {
        db_.exec("PRAGMA cache_size = " + std::to_string(cache_size_));
    } catch (const SQLite::Exception&) {
        // the connection keeps the larger cache; nothing of the index depends on it
    }
}

void BulkLoad::finish(RebuildTimings& t, unsigned full_text_workers, SummaryMirror* mirror) {
    // The indexes are made one at a time, each a whole read of `assets` on this connection,
    // a large table's keys sorted in runs on SQLite's helper threads.
    std::optional<IndexSortThreads> sort_threads;
    std::size_t made = 0;
    double index_seconds = 0;
    auto make_index = [&] {
        if (made == indexes_.size()) {
            sort_threads.reset();
            return false;
        }
        const auto index_start = std::chrono::steady_clock::now();
        if (!sort_threads && sort_on_helpers_) sort_threads.emplace(db_);
        db_.exec(indexes_[made++]);
        index_seconds += seconds_from(index_start);
        return true;
    };

    // The rows go to the full-text workers, read a few batches ahead of each; whenever all of
    // them have enough to go on, this connection makes the next index, so that the cores
    // tokenise while the indexes are made.
    auto start = std::chrono::steady_clock::now();
    std::optional<db::FullTextFiller> filler;
    const auto folder = index_folder(db_);
    if (full_text_workers > 0 && folder) {
        filler.emplace(db_, *folder,
                       db::FullTextFillOptions{.workers = full_text_workers, .batches_queued = kBatchesAhead});
        bool fed = false;
        if (spool_) {
            fed = filler->feed(std::move(*spool_));
            t.full_text_spooled = fed;
        }
        if (!fed && !filler->feed(make_index)) filler.reset();
    }
    spool_.reset();
    while (make_index()) {
    }
    t.indexes_seconds = index_seconds;
    t.full_text_seconds = seconds_from(start) - index_seconds;

    // The colour table, whose triggers were off, from the rows in one pass.
    if (refill_colours_) db_.exec(std::string(db::schema::kColourTableFill));
    for (const auto& sql : triggers_) db_.exec(sql);

    // The family summary and kept totals read rows again: done while the write-ahead log is
    // still without the full-text pages (every page read looks through the log's index) and
    // while the workers still tokenise. Their groupings and indexes sort on the helper threads
    // too (the tags' totals group a million and a half links).
    start = std::chrono::steady_clock::now();
    {
        // The mirror's rows are copied with the rebuild's page cache; the fills and the indexes
        // sort on the helper threads.
        t.summaries_mirrored = mirror && mirror->copy_into(db_);
        if (mirror) t.mirror_waiting_seconds = mirror->waited_seconds();
        std::optional<IndexSortThreads> sorting;
        if (sort_on_helpers_) sorting.emplace(db_);
        if (!t.summaries_mirrored) {
            db_.exec(db::schema::lineage_family_fill());
            db::refill_kept_totals(db_);
        }
        // The fill of the kept totals makes the picks' index again when it is missing, before
        // their rows: made anew. The mirror's copy makes it after them, in one sort: kept.
        SQLite::Statement present(db_, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
        for (const auto& [name, sql] : lineage_indexes_) {
            present.reset();
            present.bind(1, name);
            if (t.summaries_mirrored && present.executeStep()) continue;
            db_.exec("DROP INDEX IF EXISTS " + quoted_name(name));
            db_.exec(sql);
        }
    }
    t.families_seconds = seconds_from(start);

    start = std::chrono::steady_clock::now();
    bool filled = false;
    if (filler) {
        try {
            filler->finish();
            filled = true;
            t.full_text_tokenising_seconds = filler->tokenising_seconds();
        } catch (const std::exception&) {
            // The index was left empty and is filled the plain way below, unless SQLite ended
            // the transaction itself (a full disk, say): then the rebuild fails.
            if (sqlite3_get_autocommit(db_.getHandle())) throw;
        }
        filler.reset();
    }
    if (!filled) fill_full_text_in_one_pass(db_);
    t.full_text_seconds += seconds_from(start);
}

}  // namespace brevonix::vault
