#include "vault/rebuild_summaries.h"

#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/atomic_write.h"
#include "common/random_hex.h"
#include "db/kept_totals.h"
#include "db/schema.h"
#include "db/sql_row.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

// The tables the summaries read, made as the index made them: the same columns, types, keys
// and foreign keys, so that every row lands (or replaces another) as it did in the index.
constexpr const char* kMirroredTables[] = {"assets", "asset_tags", "asset_projects"};

// The indexes the summaries' statements name; any other index leaves their answers alone.
constexpr const char* kSummaryIndexes[] = {"idx_assets_root", "idx_assets_chain_pick", "idx_assets_live_totals",
                                           "idx_assets_category"};

// The rows' other ends, by id only: the index checked them when it wrote the rows.
constexpr const char* kParentTables =
    "CREATE TABLE projects (id TEXT PRIMARY KEY, parent_id TEXT);"
    "CREATE TABLE categories (id TEXT PRIMARY KEY);"
    "CREATE TABLE conversations (id TEXT PRIMARY KEY);"
    "CREATE TABLE tags (id TEXT PRIMARY KEY);";

// Batches the mirror may fall behind the writer by; each holds a few hundred rows.
constexpr std::size_t kMirrorBatchesQueued = 8;

// Its page cache: the rows' right-hand pages and the links' keys.
constexpr long long kMirrorCacheKib = 8 * 1024;

class MirrorStep {
public:
    MirrorStep(SQLite::Database& db, const char* sql) : st_(db, sql) {}
    void run(const std::string& a) {
        st_.reset();
        st_.bind(1, a);
        st_.exec();
    }
    void run(const std::string& a, const std::string& b) {
        st_.reset();
        st_.bind(1, a);
        st_.bind(2, b);
        st_.exec();
    }

private:
    SQLite::Statement st_;
};

}  // namespace

struct SummaryMirror::State {
    fs::path path;
    std::vector<std::string> schema;  // the mirrored tables and their unique indexes
    std::vector<std::string> summary_indexes;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<MirroredRow>> queue;
    bool rows_done = false;
    bool finished = false;
    bool failed = false;
    bool stopping = false;
    double waited = 0;  // by the writer, in add and copy_into
    std::unique_ptr<SQLite::Database> db;
    sqlite3* handle = nullptr;  // for stopping a statement from another thread
    std::thread thread;

    // The next batch; nothing once the rows are done (or the mirror is being stopped).
    std::optional<std::vector<MirroredRow>> next() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !queue.empty() || rows_done || stopping; });
        if (stopping || queue.empty()) return std::nullopt;
        auto batch = std::move(queue.front());
        queue.pop_front();
        changed.notify_all();
        return batch;
    }

    void end(bool ok) {
        std::lock_guard lock(mutex);
        failed = !ok;
        finished = true;
        queue.clear();
        changed.notify_all();
    }

    void open() {
        // Readable by the owner alone, as the index is; a new name, never a file or link that was there.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw std::runtime_error("cannot make " + path.string());
        ::fchmod(fd, 0600);
        ::close(fd);
        db = std::make_unique<SQLite::Database>(path.string(), SQLite::OPEN_READWRITE);
        {
            std::lock_guard lock(mutex);
            handle = db->getHandle();
            if (stopping) throw std::runtime_error("stopped");
        }
        db->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
                 "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = ON; PRAGMA cache_size = -" +
                 std::to_string(kMirrorCacheKib));
        db->exec(kParentTables);
        for (const auto& sql : schema) db->exec(sql);
    }

    void write_rows() {
        SQLite::Database& m = *db;
        AssetRowInsert insert(m);
        MirrorStep project(m, "INSERT OR IGNORE INTO projects (id) VALUES (?1)");
        MirrorStep category(m, "INSERT OR IGNORE INTO categories (id) VALUES (?1)");
        MirrorStep conversation(m, "INSERT OR IGNORE INTO conversations (id) VALUES (?1)");
        MirrorStep tag(m, "INSERT OR IGNORE INTO tags (id) VALUES (?1)");
        MirrorStep unlink_tags(m, "DELETE FROM asset_tags WHERE asset_id = ?1");
        MirrorStep unlink_projects(m, "DELETE FROM asset_projects WHERE asset_id = ?1");
        MirrorStep link_tag(m, "INSERT OR IGNORE INTO asset_tags (asset_id, tag_id) VALUES (?1, ?2)");
        MirrorStep link_project(m, "INSERT OR IGNORE INTO asset_projects (asset_id, project_id) VALUES (?1, ?2)");
        while (auto batch = next()) {
            for (MirroredRow& r : *batch) {
                if (r.project) project.run(*r.project);
                if (r.category) category.run(*r.category);
                if (r.conversation) conversation.run(*r.conversation);
                insert.write(*r.row, r.project, r.category, r.conversation, r.thumb, r.repeated);
                // The index's writer clears a repeated id's links before it links the row's own.
                if (r.repeated) {
                    unlink_tags.run(r.id);
                    unlink_projects.run(r.id);
                }
                for (const auto& id : r.tag_ids) {
                    tag.run(id);
                    link_tag.run(r.id, id);
                }
                for (const auto& id : r.project_ids) {
                    project.run(id);
                    link_project.run(r.id, id);
                }
            }
        }
    }

    void run() {
        try {
            open();
            SQLite::Database& m = *db;
            m.exec("BEGIN");
            write_rows();
            m.exec("COMMIT");
            {
                std::lock_guard lock(mutex);
                if (stopping) throw std::runtime_error("stopped");
            }
            for (const auto& sql : summary_indexes) m.exec(sql);
            m.exec("BEGIN");
            m.exec(std::string(db::schema::kLineageFamilyTable));
            m.exec(db::schema::lineage_family_fill());
            db::refill_kept_totals(m);
            m.exec("COMMIT");
            end(true);
        } catch (const std::exception&) {
            end(false);
        }
    }
};

SummaryMirror::SummaryMirror(SQLite::Database& index, const fs::path& scratch_dir)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.path = scratch_dir / (std::string(media::kAtomicTempPrefix) + "summaries-" + generate_random_hex(12) + ".db");
    try {
        SQLite::Statement named(index, "SELECT sql FROM sqlite_master WHERE type = ?1 AND name = ?2");
        auto statement_of = [&](const char* type, const char* name) {
            named.reset();
            named.bind(1, type);
            named.bind(2, name);
            if (!named.executeStep() || named.getColumn(0).isNull())
                throw std::runtime_error(std::string("no ") + type + " " + name);
            return named.getColumn(0).getString();
        };
        for (const char* name : kMirroredTables) s.schema.push_back(statement_of("table", name));
        SQLite::Statement unique(index,
                                 "SELECT m.sql FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) il "
                                 "ON il.name = m.name WHERE m.type = 'index' AND m.sql IS NOT NULL "
                                 "AND il.\"unique\" = 1 AND m.tbl_name IN ('assets', 'asset_tags', 'asset_projects') "
                                 "ORDER BY m.rowid");
        while (unique.executeStep()) s.schema.push_back(unique.getColumn(0).getString());
        for (const char* name : kSummaryIndexes) s.summary_indexes.push_back(statement_of("index", name));
    } catch (const std::exception&) {
        s.finished = true;
        s.failed = true;
        return;
    }
    s.thread = std::thread([&s] { s.run(); });
}

SummaryMirror::~SummaryMirror() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.changed.notify_all();
        // A statement running on the mirror's connection ends at once.
        if (s.handle && !s.finished) sqlite3_interrupt(s.handle);
    }
    if (s.thread.joinable()) s.thread.join();
    s.db.reset();
    std::error_code ec;
    fs::remove(s.path, ec);
}

void SummaryMirror::add(std::vector<MirroredRow>&& rows) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    const auto start = std::chrono::steady_clock::now();
    s.changed.wait(lock, [&] { return s.queue.size() < kMirrorBatchesQueued || s.finished; });
    s.waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s.finished) return;  // failed: the rows go
    s.queue.push_back(std::move(rows));
    s.changed.notify_all();
}

void SummaryMirror::rows_done() {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    s.rows_done = true;
    s.changed.notify_all();
}

bool SummaryMirror::copy_into(SQLite::Database& index) {
    State& s = *state_;
    {
        std::unique_lock lock(s.mutex);
        s.rows_done = true;
        s.changed.notify_all();
        const auto start = std::chrono::steady_clock::now();
        s.changed.wait(lock, [&] { return s.finished; });
        s.waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s.failed) return false;
    }
    if (s.thread.joinable()) s.thread.join();
    // In a savepoint: a copy that fails leaves the index's summaries as they were, to be filled
    // from the rows instead.
    index.exec("SAVEPOINT mirrored_summaries");
    try {
        index.exec("DELETE FROM lineage_families");
        db::copy_rows(*s.db,
                      "SELECT root_asset_id, node_count, latest_at, first_created_at, first_ingested_at, media_types, "
                      "project_ids, readable FROM lineage_families ORDER BY root_asset_id",
                      index,
                      "INSERT INTO lineage_families (root_asset_id, node_count, latest_at, first_created_at, "
                      "first_ingested_at, media_types, project_ids, readable) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        db::copy_kept_totals(index, *s.db);
        index.exec("RELEASE mirrored_summaries");
    } catch (const std::exception&) {
        if (sqlite3_get_autocommit(index.getHandle())) throw;  // SQLite ended the transaction itself
        index.exec("ROLLBACK TO mirrored_summaries; RELEASE mirrored_summaries");
        return false;
    }
    return true;
}

double SummaryMirror::waited_seconds() const {
    std::lock_guard lock(state_->mutex);
    return state_->waited;
}

}  // namespace brevonix::vault
