#include "vault/rebuild.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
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
#include "db/catalogue.h"
#include "db/kept_totals.h"
#include "db/schema.h"
#include "db/sql_row.h"
#include "ingest/conversation_row.h"
#include "ingest/ingest_core.h"
#include "ingest/thumbnails.h"
#include "models/vault_paths.h"
#include "vault/rebuild_scan.h"
#include "vault/rebuild_thumbnails.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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
    "DELETE FROM conversations;";

// The triggers that keep derived data in step with `assets` row by row: the full-text index
// and the lineage family summary. FTS5 writes its pending terms out at the end of every
// statement that touches the table, so filling it through its triggers row by row makes one
// small index segment per asset and then merges them again; the family summary would be
// recomputed at every member's insert. The rebuild drops these triggers inside its
// transaction, writes the rows, recreates them from their own stored text and fills both in
// one pass each; a failure rolls all of it back.
constexpr const char* kRowByRowTriggers[] = {"trg_assets_ai",         "trg_assets_ad",         "trg_assets_au",
                                             "trg_lineage_assets_ai", "trg_lineage_assets_ad", "trg_lineage_assets_au",
                                             "trg_lineage_links_ai",  "trg_lineage_links_ad",  "trg_lineage_links_au"};

class DerivedDataDeferred {
public:
    explicit DerivedDataDeferred(SQLite::Database& db) : db_(db) {
        SQLite::Statement find(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1");
        for (const char* name : kRowByRowTriggers) {
            find.reset();
            find.bind(1, name);
            if (!find.executeStep() || find.getColumn(0).isNull()) continue;
            recreate_.push_back(find.getColumn(0).getString());
            find.reset();
            db.exec(std::string("DROP TRIGGER \"") + name + "\"");
        }
        // The kept totals and lineage picks: recomputed in one pass by `finish`, which makes
        // their triggers again.
        for (const char* name : db::kKeptTotalRowTriggers) db.exec(std::string("DROP TRIGGER IF EXISTS ") + name);
    }

    void finish() {
        for (const auto& sql : recreate_) db_.exec(sql);
        db_.exec("INSERT INTO assets_fts(assets_fts) VALUES('rebuild')");
        db_.exec(db::schema::lineage_family_fill());
        db::refill_kept_totals(db_);
    }

private:
    SQLite::Database& db_;
    std::vector<std::string> recreate_;
};

// Conversations met during the rebuild. The tables were emptied in this transaction, so the
// first sidecar of a conversation inserts its row; later ones only fill a missing title and
// move the capture time, which is written once per conversation at the end. The result is
// the row `vault::ensure_conversation_row` would leave after the same calls.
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
            if (!c.title && title) c.title = title;
            c.last_captured_at = captured_at;
            c.changed = true;
            return c.id;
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
        seen_.emplace(std::move(key), Seen{id, title, captured_at, false});
        return id;
    }

    void flush() {
        for (const auto& [key, c] : seen_) {
            if (!c.changed) continue;
            try {
                update_.reset();
                if (c.title)
                    update_.bind(1, *c.title);
                else
                    update_.bind(1);
                update_.bind(2, c.last_captured_at);
                update_.bind(3, c.id);
                update_.exec();
            } catch (const SQLite::Exception&) {
                // as a refresh that fails: the row stands with its first values
            }
        }
    }

private:
    struct Seen {
        std::string id;
        std::optional<std::string> title;
        std::int64_t last_captured_at = 0;
        bool changed = false;
    };
    SQLite::Statement insert_;
    SQLite::Statement update_;
    std::unordered_map<std::string, Seen> seen_;
};

// Whether an asset whose folder still holds the ingest's pending marker was committed: the
// process may have died between writing its files and committing its rows, or between the
// commit and removing the marker. The index as it stands before the rebuild decides.
bool committed_in_index(SQLite::Database& db, const std::string& id) {
    try {
        SQLite::Statement st(db, "SELECT 1 FROM assets WHERE id = ?1");
        st.bind(1, id);
        return st.executeStep();
    } catch (const SQLite::Exception&) {
        return false;
    }
}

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

// The asset insert runs through SQLite's own interface, so that a packed row's text is bound
// where it lies (SQLiteCpp binds text without a copy only from a std::string).
class AssetInsert {
public:
    explicit AssetInsert(SQLite::Database& db) : db_(db.getHandle()) {
        const int rc = sqlite3_prepare_v2(db_, kInsertAssetRow, -1, &st_, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st_);
            throw SQLite::Exception(db_, rc);
        }
    }
    ~AssetInsert() { sqlite3_finalize(st_); }
    AssetInsert(const AssetInsert&) = delete;
    AssetInsert& operator=(const AssetInsert&) = delete;

    void write(const PackedRow& row, const std::optional<std::string>& project,
               const std::optional<std::string>& category, const std::optional<std::string>& conversation,
               const std::optional<std::string>& thumb) {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        check(row.bind_to(st_));
        bind(kProjectColumn, project);
        bind(kCategoryColumn, category);
        bind(kConversationColumn, conversation);
        bind(kThumbColumn, thumb);
        const int rc = sqlite3_step(st_);
        if (rc != SQLITE_DONE) {
            SQLite::Exception failure(db_, rc);
            sqlite3_reset(st_);
            throw failure;
        }
        sqlite3_reset(st_);
    }

private:
    void bind(int column, const std::optional<std::string>& value) {
        check(value ? sqlite3_bind_text(st_, column, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT)
                    : sqlite3_bind_null(st_, column));
    }
    void check(int rc) {
        if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
    }

    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

class RowWriter {
public:
    explicit RowWriter(SQLite::Database& db)
        : db_(db),
          insert_(db),
          link_project_(db, "INSERT OR IGNORE INTO asset_projects (asset_id, project_id) VALUES (?1, ?2)"),
          projects_(all_ids(db, "SELECT id FROM projects")),
          categories_(all_ids(db, "SELECT id FROM categories")),
          conversations_(db),
          tags_(db) {}

    void write(const ScannedAsset& a) {
        const AssetRow& r = *a.row;
        const auto conversation =
            conversations_.ensure(r.provider, r.external_conv_id, r.conversation_title, r.canonical_url, a.ingested_at);
        const auto project = known(projects_, r.project_id);
        const auto category = known(categories_, r.category_id);
        const std::optional<std::string> thumb =
            a.has_thumb ? std::optional(thumb_rel_path_for(a.id)) : std::nullopt;
        db::sqlite_errors_as_app_errors([&] { insert_.write(r.columns, project, category, conversation, thumb); });

        // A fresh id has no links yet (the tables were emptied); only a repeated id (a later
        // sidecar replacing an earlier one) needs its old links cleared first.
        const bool repeated = !written_.insert(a.id).second;
        tags_.replace(a.id, r.tags, repeated);
        if (repeated) {
            db::replace_asset_projects(db_, a.id, project, r.project_ids);
        } else {
            link_projects(a.id, project, r.project_ids);
        }
    }

    void finish() { conversations_.flush(); }

private:
    static std::optional<std::string> known(const std::unordered_set<std::string>& ids,
                                            const std::optional<std::string>& id) {
        if (id && ids.contains(*id)) return id;
        return std::nullopt;
    }

    // The links `db::replace_asset_projects` makes for an asset without links: the primary
    // project, then the listed ones, trimmed, each once, existing projects only.
    void link_projects(const std::string& asset_id, const std::optional<std::string>& primary,
                       const std::vector<std::string>& listed) {
        std::vector<std::string> done;
        auto link = [&](std::string_view raw) {
            const std::string id(text::trim(raw));
            if (id.empty() || !projects_.contains(id) || std::find(done.begin(), done.end(), id) != done.end()) return;
            done.push_back(id);
            try {
                link_project_.reset();
                link_project_.bind(1, asset_id);
                link_project_.bind(2, id);
                link_project_.exec();
            } catch (const SQLite::Exception&) {
                // not linked, as the catalogue's own linking skips a link it cannot make
            }
        };
        if (primary) link(*primary);
        for (const auto& id : listed) link(id);
    }

    SQLite::Database& db_;
    AssetInsert insert_;
    SQLite::Statement link_project_;
    std::unordered_set<std::string> projects_;
    std::unordered_set<std::string> categories_;
    RebuildConversations conversations_;
    AssetTagLinker tags_;
    std::unordered_set<std::string> written_;
};

// The thumbnails the cache lacks, one job per asset id: of two sidecars with one id, the one
// found first makes the thumbnail and the other keeps it, as when they are handled one after
// the other.
// Only pictures and presentations have one made.
bool wants_thumbnail(const ScannedAsset& a) {
    return a.stored && !a.has_thumb && (a.stored->media_type == "image" || a.stored->media_type == "presentation") &&
           is_plain_file_name(a.id + ".webp");
}

std::vector<ThumbnailJob> missing_thumbnails(const std::vector<ScannedAsset*>& assets,
                                             std::unordered_map<std::string_view, std::size_t>& slot) {
    std::vector<ThumbnailJob> jobs;
    for (ScannedAsset* a : assets) {
        if (!wants_thumbnail(*a)) continue;
        auto [it, fresh] = slot.emplace(a->id, jobs.size());
        if (fresh) jobs.push_back({a->id, {}});
        jobs[it->second].sources.push_back({a->stored->path, a->stored->media_type});
    }
    return jobs;
}

}  // namespace

std::uint64_t rebuild_index_from_disk(const fs::path& vault_root, SQLite::Database& db, RebuildTimings* timings,
                                      std::vector<ThumbnailJob>* thumbnails_later) {
    RebuildTimings local;
    RebuildTimings& t = timings ? *timings : local;
    const unsigned threads = rebuild_thread_count();

    // 1. Read every sidecar once, outside any transaction.
    auto start = Clock::now();
    const fs::path thumbs = db::thumbs_dir(vault_root);
    std::vector<std::unique_ptr<ScannedAsset>> found = scan_vault_assets(vault_root, thumbs, threads);
    std::vector<ScannedAsset*> entries;
    entries.reserve(found.size());
    std::vector<fs::path> settled_markers;
    for (auto& a : found) {
        if (a->problem != SidecarProblem::none) continue;
        // An ingest that never committed is not part of the library.
        if (a->pending_marker) {
            if (!committed_in_index(db, a->id)) continue;
            settled_markers.push_back(fs::path(a->folder) / kIngestPendingMarker);
        }
        entries.push_back(a.get());
    }
    t.collect_seconds = seconds_since(start);

    report_index_progress({IndexProgress::Step::reading_sidecars, found.size(), found.size()});

    // Made now on every core, before the write transaction opens so that the index is locked
    // only for the rows themselves; or left to the caller, the rows written without them.
    const auto thumb_start = Clock::now();
    std::unordered_map<std::string_view, std::size_t> job_of_id;
    std::vector<ThumbnailJob> jobs = missing_thumbnails(entries, job_of_id);
    if (thumbnails_later) {
        *thumbnails_later = std::move(jobs);
    } else if (!jobs.empty()) {
        std::vector<int> made_by(jobs.size(), -1);
        std::atomic<std::uint64_t> done{0};
        make_thumbnails(jobs, thumbs, threads, [&](std::size_t job, int source) {
            made_by[job] = source;
            report_index_progress({IndexProgress::Step::making_thumbnails, ++done, jobs.size()});
        });
        // A sidecar of the id counts the thumbnail from the one that made it on: those before
        // it tried and failed.
        std::vector<int> seen(jobs.size(), 0);
        for (ScannedAsset* a : entries) {
            if (!wants_thumbnail(*a)) continue;
            auto it = job_of_id.find(a->id);
            if (it == job_of_id.end()) continue;
            const int k = seen[it->second]++;
            a->has_thumb = made_by[it->second] >= 0 && k >= made_by[it->second];
        }
    }
    t.thumbnail_seconds = seconds_since(thumb_start);

    start = Clock::now();
    std::stable_sort(entries.begin(), entries.end(), [](const ScannedAsset* a, const ScannedAsset* b) {
        return a->source_created_at < b->source_created_at;
    });
    t.collect_seconds += seconds_since(start);

    // 2. Replace the index's content in one transaction: readers keep seeing the old library
    // until the commit, and a failure rolls everything back.
    std::uint64_t count = 0;
    const double db_cpu_start = thread_cpu_seconds();
    auto db_start = Clock::now();
    std::optional<SQLite::Transaction> tx;
    std::optional<DerivedDataDeferred> derived;
    std::optional<RowWriter> writer;
    db::sqlite_errors_as_app_errors([&] {
        tx.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
        derived.emplace(db);
        db.exec(kEmptyTables);
        writer.emplace(db);
    });
    t.database_seconds += seconds_since(db_start);

    const auto write_start = Clock::now();
    std::uint64_t to_write = 0;
    for (const ScannedAsset* a : entries) to_write += a->stored ? 1 : 0;
    for (const ScannedAsset* a : entries) {
        if (!a->stored) continue;
        writer->write(*a);
        if (++count % 1000 == 0) report_index_progress({IndexProgress::Step::writing_index, count, to_write});
    }
    report_index_progress({IndexProgress::Step::writing_index, count, to_write});
    t.database_seconds += seconds_since(write_start);

    db_start = Clock::now();
    {
        SQLite::Statement edge(db,
                               "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, "
                               "created_at) VALUES (?1, ?2, ?3, ?4)");
        for (const ScannedAsset* e : entries) {
            for (const auto& parent : e->lineage_parents) {
                try {
                    // tryReset: after a refused edge, reset() would report that failure again
                    // and drop every later edge too.
                    edge.tryReset();
                    edge.bind(1, parent.parent_asset_id);
                    edge.bind(2, e->id);
                    edge.bind(3, parent.edge_type);
                    edge.bind(4, e->ingested_at);
                    edge.exec();
                } catch (const SQLite::Exception&) {
                    // An edge to an asset without a row fails its foreign key and is dropped.
                }
            }
        }
    }
    writer->finish();
    writer.reset();
    db::sqlite_errors_as_app_errors([&] {
        derived->finish();
        tx->commit();
    });
    t.database_seconds += seconds_since(db_start);
    t.database_cpu_seconds = thread_cpu_seconds() - db_cpu_start;
    for (const auto& marker : settled_markers) {
        std::error_code ec;
        fs::remove(marker, ec);
    }
    return count;
}

}  // namespace brevonix::vault
