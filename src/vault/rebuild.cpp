#include "vault/rebuild.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/organization.h"
#include "common/atomic_write.h"
#include "common/ids.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "db/open.h"
#include "db/schema.h"
#include "db/sql_row.h"
#include "ingest/conversation_row.h"
#include "ingest/ingest_core.h"
#include "ingest/thumbnails.h"
#include "models/vault_paths.h"
#include "vault/rebuild_batches.h"
#include "vault/rebuild_bulk.h"
#include "vault/rebuild_scan.h"
#include "vault/rebuild_summaries.h"
#include "vault/rebuild_thumbnails.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr const char* kEmptyTables =
    "DELETE FROM asset_edges;"
    "DELETE FROM asset_tags;"
    "DELETE FROM asset_projects;"
    "DELETE FROM assets;"
    "DELETE FROM asset_texts;"
    "DELETE FROM conversations;";

// Conversations met during the rebuild. The tables were emptied in this transaction, so the
// first sidecar of a conversation inserts its row; later ones only fill a missing title and
// move the capture time, which is written once per conversation at the end. The result is
// the row `vault::ensure_conversation_row` would leave after the same calls. A million assets
// may meet hundreds of thousands of conversations: their keys and ids are kept in one pool,
// and a title only when the row was inserted without one.
class RebuildConversations {
public:
    explicit RebuildConversations(SQLite::Database& db)
        : insert_(db,
                  "INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, last_captured_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          update_(db, "UPDATE conversations SET title = COALESCE(title, ?1), last_captured_at = ?2 WHERE id = ?3") {}

    std::optional<std::string> ensure(const std::string& provider, const std::optional<std::string>& external_conv_id,
                                      const std::optional<std::string>& title,
                                      const std::optional<std::string>& canonical_url, std::int64_t captured_at) {
        if (!external_conv_id || text::trim(*external_conv_id).empty()) return std::nullopt;
        std::string key = provider;
        key.push_back('\0');
        key += *external_conv_id;
        if (auto it = seen_.find(key); it != seen_.end()) {
            Seen& c = it->second;
            if (!c.has_title && title) {
                c.late_title = title;
                c.has_title = true;
            }
            c.last_captured_at = captured_at;
            c.changed = true;
            return std::string(c.id);
        }
        std::string id = new_prefixed_id("cnv");
        db::sqlite_errors_as_app_errors([&] {
            insert_.reset();
            insert_.bind(1, id);
            insert_.bind(2, provider);
            insert_.bind(3, *external_conv_id);
            if (title)
                insert_.bind(4, *title);
            else
                insert_.bind(4);
            insert_.bind(5, canonical_url ? *canonical_url : "https://chatgpt.com/c/" + *external_conv_id);
            insert_.bind(6, captured_at);
            insert_.exec();
        });
        seen_.emplace(pool_.add(key), Seen{pool_.add(id), std::nullopt, captured_at, title.has_value(), false});
        return id;
    }

    void flush() {
        for (const auto& [key, c] : seen_) {
            if (!c.changed) continue;
            try {
                update_.reset();
                // A row inserted with a title keeps it, whatever is bound.
                if (c.late_title)
                    update_.bind(1, *c.late_title);
                else
                    update_.bind(1);
                update_.bind(2, c.last_captured_at);
                update_.bind(3, std::string(c.id));
                update_.exec();
            } catch (const SQLite::Exception&) {
                // as a refresh that fails: the row stands with its first values
            }
        }
    }

private:
    struct Seen {
        std::string_view id;                    // in pool_
        std::optional<std::string> late_title;  // the first title met after an insert without one
        std::int64_t last_captured_at = 0;
        bool has_title = false;
        bool changed = false;
    };
    SQLite::Statement insert_;
    SQLite::Statement update_;
    TextPool pool_;
    std::unordered_map<std::string_view, Seen> seen_;  // keys in pool_
};

// Whether an asset whose folder still holds the ingest's pending marker was committed: the
// process may have died between writing its files and committing its rows, or between the
// commit and removing the marker. The index as it stands before the rebuild decides.
class CommittedInIndex {
public:
    explicit CommittedInIndex(SQLite::Database& db) {
        try {
            find_.emplace(db, "SELECT 1 FROM assets WHERE id = ?1");
        } catch (const SQLite::Exception&) {
            // unreadable: no ingest counts as committed
        }
    }
    bool operator()(std::string_view id) {
        if (!find_) return false;
        try {
            find_->reset();
            find_->bind(1, std::string(id));
            return find_->executeStep();
        } catch (const SQLite::Exception&) {
            return false;
        }
    }

private:
    std::optional<SQLite::Statement> find_;
};

std::unordered_set<std::string> all_ids(SQLite::Database& db, const char* sql) {
    std::unordered_set<std::string> ids;
    try {
        SQLite::Statement st(db, sql);
        while (st.executeStep()) ids.insert(st.getColumn(0).getString());
    } catch (const SQLite::Exception&) {
        // unreadable: nothing is filed in them
    }
    return ids;
}

// The rows' text, written beside each new asset row.
class TextInsert {
public:
    explicit TextInsert(SQLite::Database& db)
        : db_(db.getHandle()), st_(db, "INSERT INTO asset_texts (asset_rowid, extracted_text) VALUES (?1, ?2)") {}

    // For the row just written under `rowid`: the tables were emptied and the row is new, so its
    // rowid has no text yet.
    void write(std::int64_t rowid, const std::string& text) {
        sqlite3_stmt* st = st_.handle();
        sqlite3_reset(st);
        check(sqlite3_bind_int64(st, 1, rowid));
        check(sqlite3_bind_text(st, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
        (void)st_.step();
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
    }

    sqlite3* db_;
    db::RawRows st_;
};

// Of the rows in writing order: the rank of each one's id among the distinct ids in ascending
// order, and whether an earlier row had the same id.
struct RowIds {
    std::shared_ptr<const std::vector<std::uint32_t>> rank;
    std::uint32_t distinct = 0;
    std::vector<bool> repeated;
};

RowIds row_ids(const ScannedVault& scan, const std::vector<std::uint32_t>& order) {
    const auto id = [&](std::uint32_t position) { return scan[order[position]].id; };
    // The ids are sorted by the eight bytes that follow the prefix all of them share (read as
    // one number, the bytes past an id's end as zeros), and compared whole only where those tie:
    // a million comparisons of the ids themselves, each reaching into the scan's text, took
    // two seconds.
    std::size_t common = 0;
    if (!order.empty()) {
        const std::string_view first = id(0);
        common = first.size();
        for (std::uint32_t p = 1; p < order.size() && common > 0; ++p) {
            const std::string_view other = id(p);
            const std::size_t n = std::min(common, other.size());
            std::size_t k = 0;
            while (k < n && first[k] == other[k]) ++k;
            common = k;
        }
    }
    struct Key {
        std::uint64_t next_bytes;
        std::uint32_t position;
    };
    std::vector<Key> keys(order.size());
    for (std::uint32_t p = 0; p < keys.size(); ++p) {
        const std::string_view s = id(p);
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 8; ++k)
            v = (v << 8) | (common + k < s.size() ? static_cast<unsigned char>(s[common + k]) : 0u);
        keys[p] = {v, p};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
        if (x.next_bytes != y.next_bytes) return x.next_bytes < y.next_bytes;
        const int c = id(x.position).compare(id(y.position));
        if (c != 0) return c < 0;
        return x.position < y.position;
    });
    auto rank = std::make_shared<std::vector<std::uint32_t>>(order.size());
    RowIds ids;
    ids.repeated.assign(order.size(), false);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::uint32_t p = keys[k].position;
        if (k > 0 && keys[k].next_bytes == keys[k - 1].next_bytes && id(p) == id(keys[k - 1].position)) {
            ids.repeated[p] = true;
            (*rank)[p] = ids.distinct - 1;
        } else {
            (*rank)[p] = ids.distinct++;
        }
    }
    ids.rank = std::move(rank);
    return ids;
}

class RowWriter {
public:
    RowWriter(SQLite::Database& db, RowIds&& ids)
        : db_(db),
          insert_(db),
          text_(db),
          drop_text_(db, "DELETE FROM asset_texts WHERE asset_rowid = (SELECT rowid FROM assets WHERE id = ?1)"),
          projects_(all_ids(db, "SELECT id FROM projects")),
          categories_(all_ids(db, "SELECT id FROM categories")),
          conversations_(db),
          tags_(db),
          repeated_(std::move(ids.repeated)),
          tag_links_("INSERT INTO asset_tags (asset_id, tag_id) VALUES (?1, ?2)", ids.rank, ids.distinct),
          project_links_("INSERT INTO asset_projects (asset_id, project_id) VALUES (?1, ?2)", ids.rank,
                         ids.distinct) {}

    // The row at writing position `position`. When a sidecar earlier in the order had its id,
    // the row replaces that one's. Its tags and projects are linked after the last row
    // (`link_after_rows`), where the row written last of an id counts. `mirrored`, when given, receives what was written
    // beside the row's own values. Returns the row's rowid.
    std::int64_t write(std::uint32_t position, const std::string& id, const AssetRow& r, std::int64_t ingested_at,
                       bool has_thumb, MirroredRow* mirrored) {
        const bool repeated = repeated_[position];
        const auto conversation =
            conversations_.ensure(r.provider, r.external_conv_id, r.conversation_title, r.canonical_url, ingested_at);
        const auto project = known(projects_, r.project_id);
        const auto category = known(categories_, r.category_id);
        const std::optional<std::string> thumb = has_thumb ? std::optional(thumb_rel_path_for(id)) : std::nullopt;
        std::int64_t rowid = 0;
        db::sqlite_errors_as_app_errors([&] {
            // The row it replaces leaves its text behind (the tables' triggers are off meanwhile).
            if (repeated) {
                drop_text_.reset();
                drop_text_.bind(1, id);
                drop_text_.exec();
            }
            insert_.write(r, project, category, conversation, thumb, repeated);
            rowid = sqlite3_last_insert_rowid(db_.getHandle());
            if (r.extracted_text) text_.write(rowid, *r.extracted_text);
        });

        std::vector<std::string> tag_ids = tags_.ids_for(r.tags);
        tag_links_.add(position, tag_ids);
        if (mirrored) mirrored->tag_ids = std::move(tag_ids);
        std::vector<std::string> linked_projects = project_links(project, r.project_ids);
        project_links_.add(position, linked_projects);
        if (mirrored) {
            mirrored->id = id;
            mirrored->project = project;
            mirrored->category = category;
            mirrored->conversation = conversation;
            mirrored->thumb = thumb;
            mirrored->project_ids = std::move(linked_projects);
            mirrored->repeated = repeated;
        }
        return rowid;
    }

    // After the last row: the tag and project links of the rows that stand.
    void link_after_rows(const std::function<std::string_view(std::uint32_t)>& id_of) {
        db::sqlite_errors_as_app_errors([&] {
            tag_links_.write(db_, insert_.replaced_any(), id_of);
            project_links_.write(db_, insert_.replaced_any(), id_of);
        });
    }

    void finish() { conversations_.flush(); }

private:
    static std::optional<std::string> known(const std::unordered_set<std::string>& ids,
                                            const std::optional<std::string>& id) {
        if (id && ids.contains(*id)) return id;
        return std::nullopt;
    }

    // The projects `db::replace_asset_projects` links an asset to: the primary project, then
    // the listed ones, trimmed, each once, existing projects only.
    std::vector<std::string> project_links(const std::optional<std::string>& primary,
                                           const std::vector<std::string>& listed) const {
        std::vector<std::string> linked;
        auto link = [&](std::string_view raw) {
            std::string id(text::trim(raw));
            if (id.empty() || !projects_.contains(id) || std::find(linked.begin(), linked.end(), id) != linked.end())
                return;
            linked.push_back(std::move(id));
        };
        if (primary) link(*primary);
        for (const auto& id : listed) link(id);
        return linked;
    }

    SQLite::Database& db_;
    AssetRowInsert insert_;
    TextInsert text_;
    SQLite::Statement drop_text_;
    std::unordered_set<std::string> projects_;
    std::unordered_set<std::string> categories_;
    RebuildConversations conversations_;
    AssetTagLinker tags_;
    std::vector<bool> repeated_;  // by writing position
    LinksAfterRows tag_links_;
    LinksAfterRows project_links_;
};

// The thumbnails the cache lacks, one job per asset id: of two sidecars with one id, the one
// found first makes the thumbnail and the other keeps it, as when they are handled one after
// the other.
// Only pictures and presentations have one made.
bool wants_thumbnail(const ScannedAsset& a) {
    return a.stored && !a.has_thumb && a.thumbnail_kind != ThumbnailKind::none &&
           is_plain_file_name(std::string(a.id) + ".webp");
}

std::vector<ThumbnailJob> missing_thumbnails(const ScannedVault& scan, const std::vector<std::uint32_t>& entries,
                                             std::unordered_map<std::string_view, std::size_t>& slot) {
    std::vector<ThumbnailJob> jobs;
    for (std::uint32_t i : entries) {
        const ScannedAsset& a = scan[i];
        if (!wants_thumbnail(a)) continue;
        auto [it, fresh] = slot.emplace(a.id, jobs.size());
        if (fresh) jobs.push_back({std::string(a.id), {}});
        jobs[it->second].sources.push_back(
            {scan.stored_path(a), a.thumbnail_kind == ThumbnailKind::image ? "image" : "presentation"});
    }
    return jobs;
}

// Makes the missing thumbnails on every core and marks the sidecars that count one made.
void make_missing_thumbnails(ScannedVault& scan, const std::vector<std::uint32_t>& entries, const fs::path& thumbs,
                             unsigned threads, const ThumbnailsLater& thumbnails_later) {
    std::unordered_map<std::string_view, std::size_t> job_of_id;
    std::vector<ThumbnailJob> jobs = missing_thumbnails(scan, entries, job_of_id);
    if (thumbnails_later) {
        thumbnails_later(std::move(jobs));
        return;
    }
    if (jobs.empty()) return;
    std::vector<int> made_by(jobs.size(), -1);
    std::atomic<std::uint64_t> done{0};
    make_thumbnails(jobs, thumbs, threads, [&](std::size_t job, int source) {
        made_by[job] = source;
        report_index_progress({IndexProgress::Step::making_thumbnails, ++done, jobs.size()});
    });
    // A sidecar of the id counts the thumbnail from the one that made it on: those before
    // it tried and failed.
    std::vector<int> seen(jobs.size(), 0);
    for (std::uint32_t i : entries) {
        ScannedAsset& a = scan[i];
        if (!wants_thumbnail(a)) continue;
        auto it = job_of_id.find(a.id);
        if (it == job_of_id.end()) continue;
        const int k = seen[it->second]++;
        a.has_thumb = made_by[it->second] >= 0 && k >= made_by[it->second];
    }
}

// While it lives, the connection writes with a rollback journal if it has the index to itself;
// the write-ahead log comes back at its end, after the caller's commit or rollback.
class RollbackJournalWhileAlone {
public:
    explicit RollbackJournalWhileAlone(SQLite::Database& db) : db_(db) {
        int timeout = 0;
        try {
            timeout = db.execAndGet("PRAGMA busy_timeout").getInt();
        } catch (const SQLite::Exception&) {
            return;  // the log stays
        }
        // Another connection makes the switch fail: at once, not after the busy timeout.
        sqlite3_busy_timeout(db.getHandle(), 0);
        try {
            switched_ = db.execAndGet("PRAGMA journal_mode = DELETE").getString() == "delete";
        } catch (const SQLite::Exception&) {
            switched_ = false;  // the log stays, with the index as it was
        }
        sqlite3_busy_timeout(db.getHandle(), timeout);
    }
    ~RollbackJournalWhileAlone() {
        if (!switched_) return;
        try {
            db_.exec(std::string(db::schema::kJournalModeWal));
        } catch (const SQLite::Exception&) {
            // A connection opened meanwhile held the file past the busy timeout: the index stays
            // whole with its rollback journal, and the next start puts the log back.
        }
    }
    RollbackJournalWhileAlone(const RollbackJournalWhileAlone&) = delete;
    RollbackJournalWhileAlone& operator=(const RollbackJournalWhileAlone&) = delete;

    bool switched() const { return switched_; }

private:
    SQLite::Database& db_;
    bool switched_ = false;
};

// While it lives, the connection checks no foreign keys, for writes whose other ends the writer
// makes sure of itself: each asset row names only projects and categories the index holds and a
// conversation written before it, and each link an asset row that stands and a tag or project
// that exists. Nothing refers to an asset row meanwhile (the tables were emptied and the links
// come after the rows), so a row that REPLACE deletes has nothing to cascade to. The checks were
// two lookups for every link and three for every row. Unlike the pragma, the setting may change
// inside a transaction; statements prepared before are prepared again.
class ForeignKeysUnchecked {
public:
    explicit ForeignKeysUnchecked(SQLite::Database& db) : db_(db.getHandle()) {
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &was_on_);
        if (was_on_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
    }
    ~ForeignKeysUnchecked() {
        if (was_on_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    }
    ForeignKeysUnchecked(const ForeignKeysUnchecked&) = delete;
    ForeignKeysUnchecked& operator=(const ForeignKeysUnchecked&) = delete;

private:
    sqlite3* db_;
    int was_on_ = 0;
};

// One sidecar read again, ready for the writer.
struct ReadRow {
    std::uint32_t position;  // in the writing order
    ReadAsset asset;
};

}  // namespace

std::uint64_t rebuild_index_from_disk(const fs::path& vault_root, SQLite::Database& db, RebuildTimings* timings,
                                      const ThumbnailsLater& thumbnails_later, const RebuildBatching& batching) {
    RebuildTimings local;
    RebuildTimings& t = timings ? *timings : local;
    const unsigned threads = batching.threads ? batching.threads : rebuild_thread_count();

    // 1. Read every sidecar once, outside any transaction, keeping only what orders the rows.
    auto start = Clock::now();
    const fs::path thumbs = db::thumbs_dir(vault_root);
    ScannedVault scan =
        scan_vault_assets(vault_root, thumbs, batching.threads ? batching.threads : sidecar_reading_threads());
    std::vector<std::uint32_t> entries;
    entries.reserve(scan.size());
    std::vector<std::uint32_t> settled_markers;
    {
        CommittedInIndex committed(db);
        for (std::uint32_t i = 0; i < scan.size(); ++i) {
            const ScannedAsset& a = scan[i];
            if (a.problem != SidecarProblem::none) continue;
            // An ingest that never committed is not part of the library.
            if (a.pending_marker) {
                if (!committed(a.id)) continue;
                settled_markers.push_back(i);
            }
            entries.push_back(i);
        }
    }
    t.collect_seconds = seconds_since(start);

    report_index_progress({IndexProgress::Step::reading_sidecars, scan.size(), scan.size()});

    // Made now on every core, before the write transaction opens so that the index is locked
    // only for the rows themselves; or handed to the caller, the rows written without them.
    const auto thumb_start = Clock::now();
    make_missing_thumbnails(scan, entries, thumbs, threads, thumbnails_later);
    t.thumbnail_seconds = seconds_since(thumb_start);

    start = Clock::now();
    std::stable_sort(entries.begin(), entries.end(), [&](std::uint32_t a, std::uint32_t b) {
        return scan[a].source_created_at < scan[b].source_created_at;
    });
    std::vector<std::uint32_t> rows;  // the sidecars that make a row, in writing order
    rows.reserve(entries.size());
    for (std::uint32_t i : entries)
        if (scan[i].stored) rows.push_back(i);
    RowIds ids = row_ids(scan, rows);
#ifdef __GLIBC__
    // What parsing a million sidecars left behind on the reading threads (the documents, freed
    // there) stays with the allocator's per-thread pools unless handed back now.
    malloc_trim(0);
#endif
    t.collect_seconds += seconds_since(start);

    // 2. Replace the index's content in one transaction: readers keep seeing the old library
    // until the commit, and a failure rolls everything back.
    std::uint64_t count = 0;
    const double db_cpu_start = thread_cpu_seconds();
    auto db_start = Clock::now();
    // Declared before the transaction: the log comes back after its end.
    std::optional<RollbackJournalWhileAlone> journal;
    if (batching.sole_connection) journal.emplace(db);
    // The rows replace a whole library's, whose freed pages the new ones reuse; the full-text
    // fill's savepoint keeps the old content of each it reuses until the fill ends.
    const db::TemporaryStorageInFiles temp_in_files(db);
    t.rollback_journal = journal && journal->switched();
    std::optional<SQLite::Transaction> tx;
    // Declared before the bulk load: its thread reads the rows the writer hands it until the end.
    std::optional<SummaryMirror> mirror;
    std::optional<BulkLoad> bulk;
    std::optional<RowWriter> writer;
    db::sqlite_errors_as_app_errors([&] {
        tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (rows.size() >= batching.mirror_summaries_from)
            if (const char* file = sqlite3_db_filename(db.getHandle(), "main"); file && *file)
                mirror.emplace(db, fs::path(file).parent_path());
        bulk.emplace(db, rows.size() >= batching.parallel_full_text_from, rows.size() >= batching.sort_on_helpers_from);
        db.exec(kEmptyTables);
        writer.emplace(db, std::move(ids));
    });
    t.database_seconds += seconds_since(db_start);

    // The rows, read again and parsed on every core a batch at a time, written here in order,
    // then their links; the edges after them rely on the foreign keys to drop an edge whose
    // other end has no row.
    std::optional<ForeignKeysUnchecked> unchecked(std::in_place, db);
    const auto write_start = Clock::now();
    const std::uint64_t to_write = rows.size();
    SidecarReader reader(vault_root);
    const std::size_t ahead = batching.batches_ahead ? batching.batches_ahead : std::size_t{threads} * 4;
    t.rows_waiting_seconds = run_ordered_batches<std::vector<ReadRow>>(
        rows.size(), batching.rows_per_batch, threads, ahead,
        [&](std::size_t first, std::size_t last) {
            std::vector<ReadRow> batch;
            batch.reserve(last - first);
            for (std::size_t p = first; p < last; ++p) {
                const ScannedAsset& a = scan[rows[p]];
                auto read = reader.read(scan.folder(a), scan.folder_is_link(a));
                // Changed since the first reading: left out, as the contract says.
                if (!read || !read->row || read->id != a.id) continue;
                batch.push_back({static_cast<std::uint32_t>(p), std::move(*read)});
            }
            return batch;
        },
        [&](std::vector<ReadRow>&& batch) {
            std::vector<MirroredRow> mirrored;
            if (mirror) mirrored.reserve(batch.size());
            for (ReadRow& r : batch) {
                const ScannedAsset& a = scan[rows[r.position]];
                MirroredRow* m = mirror ? &mirrored.emplace_back() : nullptr;
                const std::int64_t rowid =
                    writer->write(r.position, r.asset.id, *r.asset.row, r.asset.ingested_at, a.has_thumb, m);
                bulk->row_written(rowid, full_text_values(*r.asset.row));
                if (m) m->row = std::move(r.asset.row);
                if (++count % 1000 == 0) report_index_progress({IndexProgress::Step::writing_index, count, to_write});
            }
            if (mirror) mirror->add(std::move(mirrored));
        });
    if (mirror) mirror->rows_done();
    report_index_progress({IndexProgress::Step::writing_index, count, to_write});
    t.rows_seconds = seconds_since(write_start);
    t.database_seconds += t.rows_seconds;

    db_start = Clock::now();
    writer->link_after_rows([&](std::uint32_t position) { return scan[rows[position]].id; });
    unchecked.reset();
    t.links_seconds = seconds_since(db_start);
    t.database_seconds += t.links_seconds;

    db_start = Clock::now();
    {
        SQLite::Statement edge(db,
                               "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, "
                               "created_at) VALUES (?1, ?2, ?3, ?4)");
        for (std::uint32_t i : entries) {
            const ScannedAsset& e = scan[i];
            for (const LineageLink& parent : scan.lineage_parents(e)) {
                try {
                    // tryReset: after a refused edge, reset() would report that failure again
                    // and drop every later edge too.
                    edge.tryReset();
                    edge.bind(1, std::string(parent.parent_asset_id));
                    edge.bind(2, std::string(e.id));
                    edge.bind(3, std::string(parent.edge_type));
                    edge.bind(4, e.ingested_at);
                    edge.exec();
                } catch (const SQLite::Exception&) {
                    // An edge to an asset without a row fails its foreign key and is dropped.
                }
            }
        }
    }
    writer->finish();
    writer.reset();
    t.edges_seconds = seconds_since(db_start);
    // What the rest needs of the scan; the scan itself (hundreds of megabytes for a million
    // sidecars) is let go before the full-text workers take their memory.
    std::vector<fs::path> settled_folders;
    for (std::uint32_t i : settled_markers) settled_folders.emplace_back(scan.folder(scan[i]));
    scan = ScannedVault();
    std::vector<std::uint32_t>().swap(entries);
    std::vector<std::uint32_t>().swap(rows);
#ifdef __GLIBC__
    // The scan's many small pieces, freed on the threads that read them, stay with the
    // allocator's per-thread pools unless handed back (some 150 MB at a million sidecars).
    malloc_trim(0);
#endif
    db::sqlite_errors_as_app_errors([&] {
        bulk->finish(t, count >= batching.parallel_full_text_from ? threads : 0, mirror ? &*mirror : nullptr);
        const auto commit_start = Clock::now();
        tx->commit();
        t.commit_seconds = seconds_since(commit_start);
    });
    bulk.reset();
    t.database_seconds += seconds_since(db_start);
    t.database_cpu_seconds = thread_cpu_seconds() - db_cpu_start;
    for (const fs::path& folder : settled_folders) {
        std::error_code ec;
        fs::remove(folder / kIngestPendingMarker, ec);
    }
    return count;
}

}  // namespace brevonix::vault
