#pragma once
// Shared pieces of the index tests: an environment that puts every cache folder inside the
// test's own temporary folder, a vault folder, and a compact way to write index rows.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/asset_texts.h"
#include "db/cache_dir.h"
#include "db/open.h"
#include "db/schema.h"
#include "db/statement_cache.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brevonix::testing {

// One asset row; the defaults make a live primary image that is its own root.
struct AssetRow {
    std::string id;
    std::optional<std::string> root;  // defaults to id
    std::optional<std::string> project_id;
    std::optional<std::string> conversation_id;
    std::string origin_type = "ai_gen";
    std::string provider = "chatgpt";
    std::optional<std::string> user_prompt;
    std::optional<std::string> title;
    std::optional<std::string> thumb_rel_path;
    std::optional<std::string> media_type = "image";
    std::string asset_kind = "primary";
    int is_archived = 0;
    int is_favorite = 0;
    int is_cover = 0;
    std::int64_t file_size = 100;
    std::int64_t source_created_at = 1000;
    std::int64_t updated_at = 0;
    std::optional<std::string> batch_id;
    std::optional<std::string> extracted_text;
    std::string file_rel_path;  // defaults to "assets/<id>/<id>.png"
    std::optional<std::string> dominant_hex;
};

// While it lives, the writes below (and the core's own reusable statements) on `db` are prepared
// once instead of once per row: preparing an insert into `assets` compiles every trigger on the
// table, which costs more than running it. For loops that write many rows.
class ReusedStatements {
public:
    explicit ReusedStatements(SQLite::Database& db) : cache_(db), scope_(&cache_) {}

private:
    db::StatementCache cache_;
    db::StatementCacheScope scope_;
};

inline void insert_asset(SQLite::Database& db, const AssetRow& a) {
    db::ReusableStatement insert(db,
                         "INSERT INTO assets (id, root_asset_id, project_id, conversation_id, origin_type, provider, "
                         "user_prompt, title, thumb_rel_path, media_type, asset_kind, is_archived, is_favorite, "
                         "is_cover, file_size, source_created_at, ingested_at, updated_at, batch_id, "
                         "file_rel_path, mime_type, sha256, dominant_hex) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16, ?17, "
                         "?18, ?20, 'image/png', ?21, ?22)");
    SQLite::Statement& st = *insert;
    auto bind_opt = [&](int i, const std::optional<std::string>& v) {
        if (v)
            st.bind(i, *v);
        else
            st.bind(i);
    };
    st.bind(1, a.id);
    st.bind(2, a.root.value_or(a.id));
    bind_opt(3, a.project_id);
    bind_opt(4, a.conversation_id);
    st.bind(5, a.origin_type);
    st.bind(6, a.provider);
    bind_opt(7, a.user_prompt);
    bind_opt(8, a.title);
    bind_opt(9, a.thumb_rel_path);
    bind_opt(10, a.media_type);
    st.bind(11, a.asset_kind);
    st.bind(12, a.is_archived);
    st.bind(13, a.is_favorite);
    st.bind(14, a.is_cover);
    st.bind(15, a.file_size);
    st.bind(16, a.source_created_at);
    st.bind(17, a.updated_at);
    bind_opt(18, a.batch_id);
    st.bind(20, a.file_rel_path.empty() ? "assets/" + a.id + "/" + a.id + ".png" : a.file_rel_path);
    st.bind(21, std::string(64, 'a'));
    bind_opt(22, a.dominant_hex);
    st.exec();
    if (a.extracted_text) db::set_extracted_text(db, a.id, a.extracted_text);
}

inline void exec_sql(SQLite::Database& db, const std::string& sql) { db.exec(sql); }

inline void add_project(SQLite::Database& db, const std::string& id, const std::optional<std::string>& parent = {},
                        int sort_order = 0) {
    db::ReusableStatement st(db,
                             "INSERT INTO projects (id, name, sort_order, created_at, parent_id) VALUES (?1, ?1, ?2, 1, ?3)");
    st->bind(1, id);
    st->bind(2, sort_order);
    if (parent)
        st->bind(3, *parent);
    else
        st->bind(3);
    st->exec();
}

inline void link_project(SQLite::Database& db, const std::string& asset, const std::string& project) {
    db::ReusableStatement st(db, "INSERT INTO asset_projects (asset_id, project_id) VALUES (?1, ?2)");
    st->bind(1, asset);
    st->bind(2, project);
    st->exec();
}

inline void add_edge(SQLite::Database& db, const std::string& parent, const std::string& child,
                     const std::string& type = "ai_iterate") {
    db::ReusableStatement st(db,
                             "INSERT INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) "
                             "VALUES (?1, ?2, ?3, 1)");
    st->bind(1, parent);
    st->bind(2, child);
    st->bind(3, type);
    st->exec();
}

// FTS5's own consistency check, against the content table too (rank 1).
inline void expect_fts_consistent(SQLite::Database& db) {
    EXPECT_NO_THROW(db.exec("INSERT INTO assets_fts(assets_fts, rank) VALUES('integrity-check', 1)"));
}

// The colour table holds exactly the colours of every asset row, and nothing else.
inline void expect_colour_table_consistent(SQLite::Database& db) {
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets a LEFT JOIN asset_colours k ON k.asset_rowid = a.rowid "
                            "WHERE k.asset_rowid IS NULL OR k.root_asset_id IS NOT a.root_asset_id OR "
                            "k.dominant_hex IS NOT a.dominant_hex OR k.palette_json IS NOT a.palette_json")
                  .getInt64(),
              0);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM asset_colours k WHERE NOT EXISTS "
                            "(SELECT 1 FROM assets a WHERE a.rowid = k.asset_rowid)")
                  .getInt64(),
              0);
}

// The lineage family summary as the triggers left it equals the one filled from scratch.
inline void expect_lineage_families_consistent(SQLite::Database& db) {
    auto rows = [&] {
        std::vector<std::string> out;
        SQLite::Statement st(db, "SELECT quote(root_asset_id) || '|' || node_count || '|' || quote(latest_at) || '|' || "
                                 "quote(first_created_at) || '|' || quote(first_ingested_at) || '|' || "
                                 "quote(media_types) || '|' || quote(project_ids) || '|' || readable "
                                 "FROM lineage_families ORDER BY root_asset_id");
        while (st.executeStep()) out.push_back(st.getColumn(0).getString());
        return out;
    };
    const auto kept = rows();
    db.exec("SAVEPOINT refill");
    db.exec(db::schema::lineage_family_fill());
    const auto filled = rows();
    db.exec("ROLLBACK TO refill");
    db.exec("RELEASE refill");
    EXPECT_EQ(kept, filled);
}

inline std::vector<std::string> fts_match(SQLite::Database& db, const std::string& query) {
    SQLite::Statement st(db, "SELECT a.id FROM assets_fts f JOIN assets a ON a.rowid = f.rowid "
                             "WHERE assets_fts MATCH ?1 ORDER BY a.id");
    st.bind(1, query);
    std::vector<std::string> ids;
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    return ids;
}

// A vault folder whose caches live under the test's own BREVONIX_HOME.
// Counts the instructions SQLite's virtual machine steps through on `db` while it lives (to the
// hundred): how many rows a read visits, the same on any machine.
class StepCounter {
public:
    explicit StepCounter(SQLite::Database& db) : db_(db) {
        sqlite3_progress_handler(db_.getHandle(), 100, &count, &hundreds_);
    }
    ~StepCounter() { sqlite3_progress_handler(db_.getHandle(), 0, nullptr, nullptr); }
    StepCounter(const StepCounter&) = delete;
    StepCounter& operator=(const StepCounter&) = delete;
    std::uint64_t steps() const { return hundreds_ * 100; }

private:
    static int count(void* hundreds) {
        ++*static_cast<std::uint64_t*>(hundreds);
        return 0;
    }
    SQLite::Database& db_;
    std::uint64_t hundreds_ = 0;
};

// The text of every statement SQLite starts on `db` while it lives, in order.
class StatementLog {
public:
    explicit StatementLog(SQLite::Database& db) : db_(db) {
        sqlite3_trace_v2(db_.getHandle(), SQLITE_TRACE_STMT, &record, &statements_);
    }
    ~StatementLog() { sqlite3_trace_v2(db_.getHandle(), 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;
    const std::vector<std::string>& statements() const { return statements_; }

private:
    static int record(unsigned, void* out, void* stmt, void*) {
        if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
            static_cast<std::vector<std::string>*>(out)->push_back(sql);
        return 0;
    }
    SQLite::Database& db_;
    std::vector<std::string> statements_;
};

class VaultTest : public ::testing::Test {
protected:
    VaultTest() : home_env_("BREVONIX_HOME", (tmp_ / "home").string()) {
        std::filesystem::create_directories(vault_);
    }

    SQLite::Database open() { return db::open_vault_db(vault_); }

    TempDir tmp_;
    std::filesystem::path vault_ = tmp_ / "vault";
    ScopedEnv home_env_;
};

}  // namespace brevonix::testing
