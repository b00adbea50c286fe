/*
 * Exercises the way from a vault folder to a ready SQLite index: making the cache folder, building
 * or completing the schema, filling derived columns and tables, and taking over a cache kept
 * inside the vault. Set-up runs once per process for an index file, so tests that need it again
 * either remove the file or reach the same index under another vault id. Most of them prepare rows
 * or an older layout, open the index, and then compare it with expect_full_schema and the
 * consistency helpers. Further tests cover several connections at once: pooled leases, racing
 * first opens and another process on the same file.
 */
#include "db/open.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "common/child_process.h"
#include "common/errors.h"
#include "db/catalogue.h"
#include "db/schema.h"
#include "db/sql_row.h"
#include "db_fixture.h"
#include "media/format_detection.h"

namespace brevonix::db {
namespace {

namespace fs = std::filesystem;
using testing::AssetRow;
using testing::insert_asset;
using testing::ScopedEnv;
using testing::TempDir;

// Names that begin with sqlite_ belong to SQLite itself, such as the indexes it makes for primary
// keys, and are left out. A set is returned, so the order of creation does not matter.
std::set<std::string> names_of(SQLite::Database& db, const std::string& type) {
    SQLite::Statement st(db, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
    st.bind(1, type);
    std::set<std::string> out;
    while (st.executeStep()) out.insert(st.getColumn(0).getString());
    return out;
}

std::vector<std::string> columns_of(SQLite::Database& db, const std::string& table) {
    SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?1)");
    st.bind(1, table);
    std::vector<std::string> out;
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
}

// Compared as a list, so the order counts: ALTER TABLE appends columns at the end, and an index
// completed from an older layout has to match a fresh one. A new column therefore belongs at the
// end of this list and of the migration alike.
const std::vector<std::string> kAssetColumns = {
    "id", "root_asset_id", "project_id", "category_id", "conversation_id", "origin_type", "provider", "model",
    "external_msg_id", "external_file_id", "user_prompt", "revised_prompt", "thread_context", "notes",
    "file_rel_path", "thumb_rel_path", "mime_type", "sha256", "file_size", "width", "height", "dominant_hex",
    "palette_json", "rating", "is_favorite", "is_archived", "source_created_at", "ingested_at", "updated_at",
    // added later, in this order
    "title", "is_cover", "source_project_rel_path", "annotations_json", "asset_kind", "color_family", "ok_l", "ok_a",
    "ok_b", "batch_id", "media_type", "file_name", "duration_ms", "page_count", "word_count", "code_language",
    "extracted_text", "preview_meta_json", "workflow_status", "publish_records_json", "source_url", "visual_phash",
    "ocr_text", "ai_caption"};

// The comparison is exact, so an index that is added, renamed or dropped in the schema has to be
// changed here as well.
const std::set<std::string> kIndexes = {
    "idx_assets_root", "idx_assets_project", "idx_assets_category", "idx_assets_conv", "idx_assets_sha256",
    "idx_assets_created", "idx_assets_provider_extfile", "idx_assets_gallery_main", "idx_assets_root_cover",
    "idx_assets_fav_rating", "idx_assets_provider", "idx_assets_media_type", "idx_assets_workflow_status",
    "idx_assets_batch", "idx_assets_color_family", "idx_assets_visual_phash", "idx_assets_live_chain_order", "idx_assets_chain_pick",
    "idx_assets_largest_order", "idx_assets_modified_order", "idx_assets_rating_order", "idx_assets_resolution_order",
    "idx_assets_title_order", "idx_assets_favorite_picks", "idx_asset_tags_tag_asset",
    "idx_asset_projects_project", "idx_projects_parent", "idx_lineage_picks_order", "idx_lineage_families_order",
    "idx_edges_child", "idx_assets_live_totals",
    "idx_assets_insights", "idx_assets_edge_ends",
    "idx_assets_colour_backfill", "idx_assets_media_backfill", "idx_project_ancestors_ancestor"};

// Tables, indexes and triggers are compared by name in full, so a leftover fails as much as a
// missing one. The full-text table brings its own shadow tables; there is no content table among
// them because it reads its text from elsewhere. The definitions behind the names are not checked
// here.
void expect_full_schema(SQLite::Database& db) {
    EXPECT_EQ(names_of(db, "table"), (std::set<std::string>{"projects",
                                                            "categories",
                                                            "conversations",
                                                            "assets",
                                                            "asset_edges",
                                                            "tags",
                                                            "asset_tags",
                                                            "asset_projects",
                                                            "remix_intents",
                                                            "workbench_sessions",
                                                            "ai_jobs",
                                                            "assets_fts",
                                                            "assets_fts_data",
                                                            "assets_fts_idx",
                                                            "assets_fts_docsize",
                                                            "assets_fts_config",
                                                            "asset_colours",
                                                            "asset_texts",
                                                            "lineage_families",
                                                            "kept_totals",
                                                            "lineage_picks",
                                                            "project_ancestors"}));
    EXPECT_EQ(names_of(db, "index"), kIndexes);
    EXPECT_EQ(names_of(db, "trigger"), (std::set<std::string>{"trg_assets_ai",
                                                              "trg_assets_ad",
                                                              "trg_assets_au",
                                                              "trg_asset_texts_ai",
                                                              "trg_asset_texts_ad",
                                                              "trg_asset_texts_au",
                                                              "trg_asset_colours_ai",
                                                              "trg_asset_colours_ad",
                                                              "trg_asset_colours_au",
                                                              "trg_lineage_assets_ai",
                                                              "trg_lineage_assets_ad",
                                                              "trg_lineage_assets_au",
                                                              "trg_lineage_links_ai",
                                                              "trg_lineage_links_ad",
                                                              "trg_lineage_links_au",
                                                              "trg_kept_assets_ai",
                                                              "trg_kept_assets_au",
                                                              "trg_kept_assets_bd",
                                                              "trg_kept_conversations_ai",
                                                              "trg_kept_conversations_au",
                                                              "trg_kept_families_ad",
                                                              "trg_kept_families_ai",
                                                              "trg_kept_links_ad",
                                                              "trg_kept_links_ai",
                                                              "trg_kept_links_au",
                                                              "trg_kept_picks_ad",
                                                              "trg_kept_picks_ai",
                                                              "trg_kept_projects_ad",
                                                              "trg_kept_projects_ai",
                                                              "trg_kept_projects_ai_named",
                                                              "trg_kept_projects_au",
                                                              "trg_kept_tags_ad",
                                                              "trg_kept_tags_ai",
                                                              "trg_kept_tags_au",
                                                              "trg_picks_assets_ad",
                                                              "trg_picks_assets_ai",
                                                              "trg_picks_assets_au"}));
    EXPECT_EQ(columns_of(db, "assets"), kAssetColumns);
    // The journal mode is stored in the file, so this holds for an index made by an earlier
    // connection too.
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

// Changes an existing row, so the asset has to be inserted first; an empty file_name is stored as
// NULL, which is what the media backfill looks for.
void set_mime_and_name(SQLite::Database& db, const char* id, const char* mime,
                       const std::optional<std::string>& file_name) {
    SQLite::Statement st(db, "UPDATE assets SET mime_type = ?1, file_name = ?2 WHERE id = ?3");
    st.bind(1, mime);
    bind_optional(st, 2, file_name);
    st.bind(3, id);
    st.exec();
}

// A vault whose cache folder name is new to this process and reaches the index of `vault`:
// its first open sets the index up again, as the next start of the program would.
fs::path same_index_under_a_new_name(const fs::path& vault, const fs::path& tmp) {
    // The folder of the existing cache is looked up first, since the link made below has to point
    // to it.
    const fs::path cache = local_cache_dir(vault);
    const fs::path again = tmp / "again";
    fs::create_directories(again);
    {
        // The temporary stream closes at the end of the statement, so the id is on disk before the
        // folder is opened as a vault.
        std::ofstream(again / "vault.json") << R"({"vault_id":"vlt_again"})";
    }
    // The cache folder is named after the vault id, so a link with the new id leads to the old
    // folder. The name is fixed and creating a link that exists throws, so call this once per
    // test.
    fs::create_directory_symlink(cache, cache.parent_path() / "vlt_again");
    return again;
}

using OpenIndex = testing::VaultTest;

TEST_F(OpenIndex, FirstOpenCreatesTheCacheFolderAndTheWholeSchema) {
    auto db = open();
    const fs::path cache = local_cache_dir(vault_);
    EXPECT_TRUE(fs::is_directory(cache / "thumbs"));
    EXPECT_TRUE(fs::is_regular_file(cache / "index.db"));
    expect_full_schema(db);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets_fts").getInt64(), 0);
    // The last three columns are not part of the base layout that an older index starts from, as
    // the test of the base columns shows.
    EXPECT_EQ(columns_of(db, "projects"), (std::vector<std::string>{"id", "name", "color", "sort_order", "created_at",
                                                                    "auto_tags_json", "parent_id", "description"}));
    EXPECT_EQ(columns_of(db, "remix_intents").back(), "workbench_session_id");
    // Per-connection settings.
    EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
    // These settings belong to a connection and not to the file, so each open has to apply them
    // anew.
    EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 5000);
    // 1 is NORMAL, which in WAL mode syncs at checkpoints instead of at each commit.
    EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 1);
    // A negative size counts KiB instead of pages, so this is 32,000 KiB whatever the page size.
    EXPECT_EQ(db.execAndGet("PRAGMA cache_size").getInt(), -32000);
    // 2 keeps temporary tables and sorts in memory.
    EXPECT_EQ(db.execAndGet("PRAGMA temp_store").getInt(), 2);
    // Without this setting SQLite does not fire delete triggers for rows that a REPLACE removes,
    // and tables kept in step by triggers would drift.
    EXPECT_EQ(db.execAndGet("PRAGMA recursive_triggers").getInt(), 1);
    // The page size has to be chosen before the first table is written; an index made earlier
    // keeps its own.
    EXPECT_EQ(db.execAndGet("PRAGMA page_size").getInt(), 16384);
}

TEST_F(OpenIndex, LaterOpensSkipTheSetUpUntilTheFileIsGone) {
    // The dropped index serves as a probe: whether it is back tells if an open has gone through
    // the schema again. The connection closes at the end of this statement.
    open().exec("DROP INDEX idx_assets_batch");
    {
        // The file is known to this process: nothing of the schema is looked at again.
        auto second = open();
        EXPECT_FALSE(names_of(second, "index").contains("idx_assets_batch"));
    }

    const fs::path file = db_file_path(vault_);
    // The side files go with the index, as a WAL left behind would not belong to the new file.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    {
        auto db = open();
        expect_full_schema(db);
        // The probe is taken out once more, so the last check shows a new set-up and not the
        // result of this one.
        db.exec("DROP INDEX idx_assets_batch");
    }
    // An emptied file is set up again as well.
    fs::resize_file(file, 0);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(file.string() + suffix);
    auto again = open();
    expect_full_schema(again);
}

// The index and the files SQLite keeps beside it are readable by their owner only, whatever
// the umask, and an index left readable by an older run is mended on the next open.
TEST_F(OpenIndex, TheIndexAndItsSideFilesAreOwnerOnly) {
    // The mask belongs to the whole process: it is read and cleared when the guard is made and put
    // back by the destructor, even when a check leaves the test early.
    struct WidestUmask {  // SQLite alone would then make 0644 files
        mode_t old = ::umask(0);
        ~WidestUmask() { ::umask(old); }
    } umask_guard;
    const fs::path file = db_file_path(vault_);
    // Gives the permission bits of the three files as octal text, such as "600"; a file that
    // cannot be read shows as "missing", so an absent side file fails the comparison too.
    const auto modes = [&] {
        std::vector<std::string> out;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::error_code ec;
            const auto perms = fs::status(file.string() + suffix, ec).permissions() & fs::perms::mask;
            out.push_back(ec ? "missing" : fmt::format("{:o}", static_cast<unsigned>(perms)));
        }
        return out;
    };
    const std::vector<std::string> owner_only = {"600", "600", "600"};

    // This connection stays open through the test, because SQLite removes the side files when the
    // last connection closes.
    auto first = open();
    first.exec("INSERT INTO tags (id, name) VALUES ('tag_1', 'one')");  // the WAL files now exist
    EXPECT_EQ(modes(), owner_only);

    // All three files are opened up by hand to play the older run, while the first connection is
    // still using them.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::permissions(file.string() + suffix, fs::perms(0644));
    // The process knows this file already, so the mending has to happen on an open that skips the
    // set-up.
    auto second = open();
    second.exec("INSERT INTO tags (id, name) VALUES ('tag_2', 'two')");
    EXPECT_EQ(modes(), owner_only);
}

// Lines of /proc/locks held by this process on `file`.
std::vector<std::string> own_locks_on(const fs::path& file) {
    // Locks are listed by inode, so the path is resolved first. A missing file gives an empty
    // list, the same answer as a file without locks.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    // The spaces around the process id and the colon before the inode keep 123 from matching
    // inside 1234.
    const std::string pid = fmt::format(" {} ", ::getpid());
    const std::string inode = fmt::format(":{} ", static_cast<unsigned long long>(st.st_ino));
    // This list comes from the Linux kernel, so the helper depends on that platform.
    std::ifstream in("/proc/locks");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.find(pid) != std::string::npos && line.find(inode) != std::string::npos) out.push_back(line);
    return out;
}

// Another process on the index (a second studio, a backup tool, the sqlite3 shell) while this
// one keeps connections open. Opening a further connection must not drop the locks the open ones
// hold: without them the other process takes the index for unused when it closes, checkpoints
// and deletes the WAL under our feet, and its writes then corrupt the file.
TEST_F(OpenIndex, AnotherProcessOnTheIndexLeavesItsLocksAndRowsIntact) {
    const fs::path sqlite3_shell = "/usr/bin/sqlite3";
    if (!fs::exists(sqlite3_shell)) GTEST_SKIP() << "the sqlite3 shell is not installed";
    const fs::path file = db_file_path(vault_);
    // Runs SQL in a child process with its own locks, which a second connection of this process
    // could not stand in for. The -bail option stops at the first error so that the exit status
    // reports it, and the time limit ends a shell that hangs on a lock.
    const auto shell = [&](const std::string& sql) {
        platform::ChildOptions options;
        options.time_limit = std::chrono::seconds(20);
        options.capture_stdout = true;
        const platform::ChildResult r = platform::run_child(sqlite3_shell, {"-bail", file.string(), sql}, options);
        EXPECT_TRUE(r.succeeded()) << sql;
        return r.stdout_bytes;
    };

    // This connection outlives all the others in the test; its locks are the ones at stake.
    auto kept = open();
    kept.exec("INSERT INTO tags (id, name) VALUES ('tag_1', 'one')");
    // A read leaves the connection holding its shared lock on the WAL index for as long as it is open.
    EXPECT_EQ(kept.execAndGet("SELECT COUNT(*) FROM tags").getInt(), 1);
    // The starting point has to hold: with no lock seen here, the later checks would have nothing
    // to lose.
    ASSERT_FALSE(own_locks_on(file.string() + "-shm").empty());
    {
        // Both connections close at the end of the block. POSIX drops a process's locks on a file
        // as soon as it closes any descriptor of that file, so opening or closing carelessly here
        // would strip the kept connection of its locks.
        auto leased = lease_vault_db(vault_);  // a new connection of this process
        auto another = open();
        EXPECT_EQ(leased->execAndGet("SELECT COUNT(*) FROM tags").getInt(), 1);
    }
    EXPECT_FALSE(own_locks_on(file.string() + "-shm").empty()) << "a new connection dropped the open ones' locks";

    EXPECT_EQ(shell("SELECT COUNT(*) FROM tags;"), "1\n");
    // The shell closes its connection on exit. If it took itself for the last one it would
    // checkpoint and delete the WAL, so the file still being there shows that it saw the locks.
    EXPECT_TRUE(fs::exists(file.string() + "-wal")) << "the other process deleted the WAL of open connections";
    EXPECT_TRUE(fs::exists(file.string() + "-shm"));
    shell("INSERT INTO tags (id, name) VALUES ('tag_2', 'two');");

    // Writing on the older connection after the other process has written shows that both share
    // one WAL.
    kept.exec("INSERT INTO tags (id, name) VALUES ('tag_3', 'three')");
    EXPECT_EQ(kept.execAndGet("SELECT COUNT(*) FROM tags").getInt(), 3);
    // The subquery sorts before the names are joined, so the text has a fixed order.
    EXPECT_EQ(shell("SELECT group_concat(name, ',') FROM (SELECT name FROM tags ORDER BY id);"), "one,two,three\n");
    EXPECT_EQ(kept.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_FALSE(own_locks_on(file.string() + "-shm").empty());
}

// An index with the base columns, an older full-text table and no triggers has to come out like a
// fresh one, with its three rows filled in.
TEST_F(OpenIndex, AnIndexWithOnlyTheBaseColumnsIsCompleted) {
    const fs::path file = db_file_path(vault_);
    fs::create_directories(file.parent_path());
    {
        // A plain connection builds the file without any of the set-up, and it closes before the
        // vault is opened.
        SQLite::Database old(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec(R"sql(
            CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT,
                sort_order INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
            CREATE TABLE assets (id TEXT PRIMARY KEY, root_asset_id TEXT NOT NULL, project_id TEXT, category_id TEXT,
                conversation_id TEXT, origin_type TEXT NOT NULL, provider TEXT NOT NULL, model TEXT,
                external_msg_id TEXT, external_file_id TEXT, user_prompt TEXT, revised_prompt TEXT,
                thread_context TEXT, notes TEXT, file_rel_path TEXT NOT NULL, thumb_rel_path TEXT,
                mime_type TEXT NOT NULL, sha256 TEXT NOT NULL, file_size INTEGER NOT NULL, width INTEGER,
                height INTEGER, dominant_hex TEXT, palette_json TEXT NOT NULL DEFAULT '[]',
                rating INTEGER NOT NULL DEFAULT 0, is_favorite INTEGER NOT NULL DEFAULT 0,
                is_archived INTEGER NOT NULL DEFAULT 0, source_created_at INTEGER NOT NULL,
                ingested_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
            CREATE VIRTUAL TABLE assets_fts USING fts5(user_prompt, content='assets', content_rowid='rowid',
                tokenize='trigram');
            INSERT INTO projects (id, name, created_at) VALUES ('prj_1', 'P', 1);
            INSERT INTO assets (id, root_asset_id, origin_type, provider, user_prompt, file_rel_path, mime_type,
                sha256, file_size, dominant_hex, source_created_at, ingested_at, updated_at)
            VALUES ('ast_1', 'ast_1', 'ai_gen', 'chatgpt', 'harbour at dawn', 'assets/a/one.png', 'image/png', 'x', 1,
                    '#FF8800', 1, 1, 1),
                   ('ast_2', 'ast_2', 'ai_gen', 'chatgpt', 'harbour at dusk', 'assets/b/two.png', 'image/png', 'y', 1,
                    'not a colour', 2, 2, 2),
                   ('ast_3', 'ast_1', 'ai_gen', 'chatgpt', NULL, 'assets/c/three.png', 'image/png', 'z', 1,
                    NULL, 3, 3, 3);
        )sql");
    }
    auto db = open();
    expect_full_schema(db);
    // It keeps the page size it was written with.
    EXPECT_EQ(db.execAndGet("PRAGMA page_size").getInt(), 4096);

    // Most of these columns did not exist when the rows were written, so the values come from
    // column defaults or from the backfills. The order by id makes ast_1 the first row and ast_2
    // the second.
    SQLite::Statement row(db,
                          "SELECT asset_kind, media_type, is_cover, annotations_json, workflow_status, "
                          "publish_records_json, title, batch_id, color_family, ok_l IS NOT NULL FROM assets "
                          "ORDER BY id");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "primary");
    EXPECT_EQ(row.getColumn(1).getString(), "image");
    EXPECT_EQ(row.getColumn(2).getInt(), 0);
    EXPECT_EQ(row.getColumn(3).getString(), "[]");
    EXPECT_EQ(row.getColumn(4).getString(), "draft");
    EXPECT_EQ(row.getColumn(5).getString(), "[]");
    // A column added without a default leaves the rows already there at NULL.
    EXPECT_TRUE(row.getColumn(6).isNull());
    EXPECT_TRUE(row.getColumn(7).isNull());
    EXPECT_EQ(row.getColumn(8).getString(), "orange");  // the colour backfill ran
    EXPECT_EQ(row.getColumn(9).getInt(), 1);
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(8).getString(), "mono");  // unparsable colour: family only
    // The family is stored even without a usable colour, while the colour coordinates stay NULL.
    EXPECT_EQ(row.getColumn(9).getInt(), 0);
    EXPECT_EQ(db.execAndGet("SELECT auto_tags_json FROM projects").getString(), "[]");
    // The media backfill named the files after their stored paths.
    EXPECT_EQ(db.execAndGet("SELECT group_concat(file_name) FROM (SELECT file_name FROM assets ORDER BY id)")
                  .getString(),
              "one.png,two.png,three.png");
    // The lineage family summary was created and filled from the rows already there.
    EXPECT_EQ(count_lineage_chains(db), 1);
    // ast_1 and ast_3 share a root and make the one chain counted above; ast_2 stands alone.
    testing::expect_lineage_families_consistent(db);

    // The old full-text table was replaced and refilled from the rows already there.
    const std::string fts_sql = db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'assets_fts'").getString();
    // Neither column was in the old definition, so finding them shows that the table was made
    // again and not just kept under its name.
    EXPECT_NE(fts_sql.find("title"), std::string::npos);
    EXPECT_NE(fts_sql.find("extracted_text"), std::string::npos);
    // ast_3 has no prompt and must not match.
    EXPECT_EQ(testing::fts_match(db, "harbour"), (std::vector<std::string>{"ast_1", "ast_2"}));
    // A write after the upgrade checks that the triggers now feed the new table, not just that the
    // refill worked.
    db.exec("UPDATE assets SET title = 'Lighthouse study' WHERE id = 'ast_2'");
    // The trigram tokenizer ignores case by default, so the lower-case word finds the title.
    EXPECT_EQ(testing::fts_match(db, "lighthouse"), (std::vector<std::string>{"ast_2"}));
    testing::expect_fts_consistent(db);
    // The colour table was created and filled from the rows already there.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM asset_colours").getInt(), 3);
    // The count above includes the unreadable colour and the missing one: each asset has its row
    // in the colour table.
    testing::expect_colour_table_consistent(db);
}

// A missing trigger is the sign that the table can no longer be relied on, so the set-up has to
// refill it besides making the trigger again.
TEST_F(OpenIndex, AColourTableMissingATriggerIsRefilled) {
    {
        auto db = open();
        insert_asset(db, AssetRow{.id = "ast_1", .dominant_hex = "#ff0000"});
        // Writes made while a trigger was gone leave the table stale.
        db.exec("DROP TRIGGER trg_asset_colours_au");
        // With the update trigger gone, the asset turns green while its copy in asset_colours
        // stays red.
        db.exec("UPDATE assets SET dominant_hex = '#00ff00', palette_json = '[\"#00ff00\"]'");
    }
    // Opening by the usual path would skip the set-up in this process, so the index is reached
    // under another id.
    auto db = open_vault_db(same_index_under_a_new_name(vault_, tmp_.path()));
    expect_full_schema(db);
    // Restoring the trigger alone would leave the red value here, since a trigger acts on later
    // writes only.
    EXPECT_EQ(db.execAndGet("SELECT dominant_hex FROM asset_colours").getString(), "#00ff00");
    testing::expect_colour_table_consistent(db);
}

// The guard switches temp_store for its lifetime and puts the setting back when it goes.
TEST_F(OpenIndex, TemporaryStorageGoesToFilesForAWhileUnlessTheConnectionHasTemporaryObjects) {
    auto db = open();
    const auto setting = [&] { return db.execAndGet("PRAGMA temp_store").getInt(); };
    // These are SQLite's own values for the setting.
    constexpr int kFile = 1, kMemory = 2;
    ASSERT_EQ(setting(), kMemory);
    {
        const TemporaryStorageInFiles files(db);
        EXPECT_EQ(setting(), kFile);
    }
    EXPECT_EQ(setting(), kMemory);

    // SQLite deletes the temporary tables of a connection when temp_store changes, so with this
    // table present the guard has to leave the setting alone.
    db.exec("CREATE TEMP TABLE scratch (x)");
    db.exec("INSERT INTO scratch VALUES (7)");
    {
        const TemporaryStorageInFiles files(db);
        EXPECT_EQ(setting(), kMemory);
    }
    // The row is still there after the guard has come and gone, which a switch and back would not
    // allow.
    EXPECT_EQ(db.execAndGet("SELECT x FROM scratch").getInt(), 7);
}

// The current layout is taken apart by hand into the earlier one, then opened again so that the
// move runs on real rows.
TEST_F(OpenIndex, TextKeptInTheAssetRowsOfAnOlderIndexMovesBesideThem) {
    {
        auto db = open();
        insert_asset(db, AssetRow{.id = "ast_1", .user_prompt = "harbour"});
        insert_asset(db, AssetRow{.id = "ast_2", .user_prompt = "meadow"});
        insert_asset(db, AssetRow{.id = "ast_3", .user_prompt = "orchard"});
        // The layout before: the text in the asset rows, the full-text table reading them.
        db.exec(
            "DROP TRIGGER trg_asset_texts_ai; DROP TRIGGER trg_asset_texts_ad; DROP TRIGGER trg_asset_texts_au; "
            "DROP TRIGGER trg_assets_ai; DROP TRIGGER trg_assets_ad; DROP TRIGGER trg_assets_au; "
            "DROP TABLE assets_fts; DROP VIEW asset_search_source; DROP TABLE asset_texts");
        // The text is written after the triggers are gone, so it stays in the asset row as it did
        // in the earlier layout.
        db.exec("UPDATE assets SET extracted_text = 'tide tables' WHERE id = 'ast_1'");
        // An empty text differs from a missing one: ast_2 must get a row in asset_texts, while
        // ast_3, whose text is NULL, gets none.
        db.exec("UPDATE assets SET extracted_text = '' WHERE id = 'ast_2'");
        // Enough rows for the move to take several slices and the refill to run on every core.
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
            "INSERT INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, sha256, "
            "file_size, source_created_at, ingested_at, updated_at, extracted_text) "
            "SELECT 'bulk_' || i, 'bulk_' || i, 'ai_gen', 'chatgpt', 'p', 'image/png', 'x', 1, i, i, i, "
            "CASE WHEN i % 3 = 0 THEN NULL ELSE 'page ' || i || ' of the ledger' END FROM n");
        // The earlier table reads its content straight from assets, so it has to be replaced once
        // the text has moved.
        db.exec(
            "CREATE VIRTUAL TABLE assets_fts USING fts5(title, user_prompt, revised_prompt, thread_context, notes, "
            "extracted_text, content='assets', content_rowid='rowid', tokenize='trigram')");
        // Creating a full-text table over existing content does not index it; the rebuild command
        // does.
        db.exec("INSERT INTO assets_fts(assets_fts) VALUES('rebuild')");
    }
    auto db = open_vault_db(same_index_under_a_new_name(vault_, tmp_.path()));
    expect_full_schema(db);
    // The bulk rows are kept out by the LIKE, which leaves the three named assets. ast_3 is absent
    // because it had no text to move.
    EXPECT_EQ(db.execAndGet("SELECT group_concat(x) FROM (SELECT a.id || '=' || t.extracted_text AS x "
                            "FROM asset_texts t JOIN assets a ON a.rowid = t.asset_rowid WHERE a.id LIKE 'ast%' "
                            "ORDER BY a.id)")
                  .getString(),
              "ast_1=tide tables,ast_2=");
    // Every third of the 12,000 bulk rows has no text, which leaves 8,000. The creation time
    // equals the row's number, so comparing the text with it also shows that no text landed beside
    // another asset.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM asset_texts t JOIN assets a ON a.rowid = t.asset_rowid "
                            "WHERE t.extracted_text = 'page ' || a.source_created_at || ' of the ledger'")
                  .getInt(),
              8000);
    // The move has to empty the old column, or the text would be stored twice.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets WHERE extracted_text IS NOT NULL").getInt(), 0);
    testing::expect_fts_consistent(db);
    EXPECT_EQ(testing::fts_match(db, "tide"), std::vector<std::string>{"ast_1"});
    EXPECT_EQ(testing::fts_match(db, "harbour"), std::vector<std::string>{"ast_1"});
    EXPECT_EQ(testing::fts_match(db, "orchard"), std::vector<std::string>{"ast_3"});
    // The quotes make it one phrase, and the space inside closes the number. 11,999 is not
    // divisible by 3, so that row does have a text.
    EXPECT_EQ(testing::fts_match(db, "\"page 11999 \""), std::vector<std::string>{"bulk_11999"});
    EXPECT_EQ(testing::fts_match(db, "ledger").size(), 8000u);
}

// Rows numbered from 0 to 6000 are 6,001, of which the first has a colour that cannot be read.
TEST_F(OpenIndex, ColourBackfillWalksEveryMatchingRow) {
    auto db = open();
    // More rows than one batch of the walk; the first one's colour never parses.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
            "INSERT INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, sha256, "
            "file_size, source_created_at, ingested_at, updated_at, dominant_hex) "
            "SELECT 'ast_' || i, 'ast_' || i, 'ai_gen', 'chatgpt', 'p', 'image/png', 's', 1, i, i, i, "
            "CASE WHEN i = 0 THEN 'zz' ELSE '#0000ff' END FROM n");
    // An asset without a colour has nothing to compute from and must be left as it is.
    insert_asset(db, AssetRow{.id = "ast_none"});
    backfill_precomputed_colors(db);
    // The unreadable row at the start must not end the walk or hold it up: the 6,000 after it all
    // get their colour.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets WHERE color_family = 'blue' AND ok_l IS NOT NULL").getInt(),
              6000);
    // The unreadable row gets a family too, so it no longer looks like one that is still waiting.
    EXPECT_EQ(db.execAndGet("SELECT color_family FROM assets WHERE id = 'ast_0'").getString(), "mono");
    EXPECT_TRUE(db.execAndGet("SELECT color_family FROM assets WHERE id = 'ast_none'").isNull());
    // The backfill writes to assets, so the full-text table has to be in step afterwards.
    testing::expect_fts_consistent(db);
}

// Runs the backfill directly on an open index, with rows changed to look like those of an older
// one.
TEST_F(OpenIndex, MediaBackfillNamesFilesAndRefinesCoarseKinds) {
    auto db = open();
    struct Case {
        const char* id;
        const char* media_type;
        const char* mime;
        const char* path;
        std::optional<std::string> file_name;
        const char* expected_type;
        const char* expected_name;
    };
    // A kind changes when the MIME type and name point to something more exact, as from document
    // to spreadsheet for a CSV, but a JSON file kept as a document stays one. A missing name is
    // taken from the last part of the path, after a slash or a backslash, or from the whole path
    // when it has neither.
    const Case cases[] = {
        {"pdf_as_image", "image", "application/pdf", "assets/a/report.pdf", "report.pdf", "document", "report.pdf"},
        {"doc_stays", "document", "application/json", "assets/b/data.json", "data.json", "document", "data.json"},
        {"doc_to_sheet", "document", "text/csv", "assets/c/table.csv", "table.csv", "spreadsheet", "table.csv"},
        {"empty_kind", "", "video/mp4", "assets/d/clip.mp4", "clip.mp4", "video", "clip.mp4"},
        {"slash_name", "image", "image/png", "assets/e/shot.png", std::nullopt, "image", "shot.png"},
        {"backslash_name", "video", "video/mp4", "assets\\f\\movie.mp4", std::nullopt, "video", "movie.mp4"},
        {"bare_name", "image", "image/png", "plain.png", std::nullopt, "image", "plain.png"},
    };
    for (const Case& c : cases)
        insert_asset(db, AssetRow{.id = c.id, .media_type = c.media_type, .file_rel_path = c.path});
    for (const Case& c : cases) set_mime_and_name(db, c.id, c.mime, c.file_name);
    // All the rows are in place before the one call, so a wrong result for one case cannot be
    // hidden by a separate run for another.
    backfill_legacy_multimodal_columns(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SQLite::Statement st(db, "SELECT media_type, file_name FROM assets WHERE id = ?1");
        st.bind(1, c.id);
        // ASSERT ends the test when the row is missing, since reading a column without a row would
        // throw.
        ASSERT_TRUE(st.executeStep());
        EXPECT_EQ(st.getColumn(0).getString(), c.expected_type);
        EXPECT_EQ(st.getColumn(1).getString(), c.expected_name);
    }
    testing::expect_fts_consistent(db);
}

// The media backfill leaves settled kinds out of its walk; that is sound only while the inference
// gives each of them its stored kind back (or, for documents and code, nothing more specific).
TEST(MediaBackfillSettledKinds, InferenceKeepsEveryPairing) {
    // These are the kinds that the inference may put in place of a coarser one; coming out as one
    // of them would mean that the row should have been walked.
    const std::set<std::string_view> specific = {"diagram", "archive", "model3d", "subtitle", "spreadsheet"};
    for (const schema::SettledMediaKind& kind : schema::settled_media_kinds()) {
        for (const std::string_view mime : kind.mimes) {
            for (const std::string_view ext : kind.exts) {
                // Stored names are matched without regard to case, so the upper-case form is tried
                // as well. The cast to unsigned char is needed because toupper is undefined for
                // negative values.
                std::string upper(ext);
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                // Four shapes of name cover the ways to reach an extension: a plain one, one with
                // a space and capitals, a name that is nothing but the extension, and a double
                // extension where the last part has to decide.
                for (const std::string& name : {"a." + std::string(ext), "Shot 1." + upper, "." + std::string(ext),
                                                 "x.tar." + std::string(ext)}) {
                    SCOPED_TRACE(std::string(mime) + " " + name);
                    const std::string_view inferred =
                        media_multimodal::infer_media_type_from_hints(mime, std::string_view(name));
                    // Images have to come back as exactly "image". For the other settled kinds it
                    // is enough that nothing more specific comes out.
                    if (kind.media_type == "image")
                        EXPECT_EQ(inferred, "image");
                    else
                        EXPECT_FALSE(specific.contains(inferred)) << inferred;
                }
            }
        }
    }
}

// The plan is checked instead of the time, as a lost index shows in the plan even on an empty
// table.
TEST_F(OpenIndex, ChainHeaderSummaryIsReadInOrderFromItsIndex) {
    auto db = open();
    // The fourth column of a query plan row holds the readable text of that step.
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + std::string(schema::kLineageFamilySummarySelect));
    std::string text;
    while (plan.executeStep()) text += plan.getColumn(3).getString() + "\n";
    // A covering index holds all the columns the query needs, so the table itself is not visited.
    EXPECT_NE(text.find("COVERING INDEX idx_lineage_families_order"), std::string::npos) << text;
    // A temporary B-tree in the plan would mean that SQLite sorts the rows itself instead of
    // taking them in the order of the index.
    EXPECT_EQ(text.find("TEMP B-TREE"), std::string::npos) << text;
}

TEST_F(OpenIndex, BackfillsReadOnlyTheRowsTheyMayChange) {
    auto db = open();
    // Both functions return references to strings that stay in place, which is why the address can
    // tell below which of the two is being checked.
    for (const std::string* select : {&schema::colour_backfill_select(), &schema::media_backfill_select()}) {
        SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + *select);
        std::string text;
        while (plan.executeStep()) text += plan.getColumn(3).getString() + "\n";
        EXPECT_NE(text.find(select == &schema::colour_backfill_select() ? "USING INDEX idx_assets_colour_backfill"
                                                                         : "USING INDEX idx_assets_media_backfill"),
                  std::string::npos)
            << text;
    }
    struct Case {
        const char* id;
        const char* media_type;
        const char* mime;
        std::optional<std::string> file_name;
        bool walked;
    };
    // The first four are settled: their kind, MIME type and extension agree, and B.JPEG shows that
    // case does not matter. The other six have no name, a name or type that points elsewhere, a
    // name ending in a space, or a MIME type outside the settled pairs. These must be walked even
    // when the backfill ends up leaving them alone.
    const Case cases[] = {
        {"png", "image", "image/png", "a.png", false},
        {"upper_jpeg", "image", "image/jpeg", "B.JPEG", false},
        {"pdf", "document", "application/pdf", "r.pdf", false},
        {"json", "code", "application/json", "d.json", false},
        {"unnamed_png", "image", "image/png", std::nullopt, true},
        {"png_named_srt", "image", "image/png", "s.srt", true},
        {"trailing_space", "image", "image/png", "a.png ", true},
        {"pdf_as_image", "image", "application/pdf", "r.pdf", true},
        {"csv_as_document", "document", "text/csv", "t.csv", true},
        {"odd_mime", "image", "image/x-tga", "t.tga", true},
    };
    for (const Case& c : cases) {
        insert_asset(db, AssetRow{.id = c.id, .media_type = c.media_type, .file_rel_path = "assets/x"});
        // The MIME type and name are set after the insert, so the partial index has to follow an
        // update as well.
        set_mime_and_name(db, c.id, c.mime, c.file_name);
    }
    // The ids are collected from the backfill's own select, not from a copy of its condition, so
    // the test follows the statement in use.
    std::set<std::string> walked;
    SQLite::Statement select(db, schema::media_backfill_select());
    select.bind(1, std::numeric_limits<std::int64_t>::min());
    select.bind(2, 100);
    while (select.executeStep()) walked.insert(select.getColumn(1).getString());
    // Checked both ways: a settled row that is walked wastes work, and an unsettled row that is
    // left out would keep its wrong kind.
    for (const Case& c : cases) EXPECT_EQ(walked.contains(c.id), c.walked) << c.id;

    backfill_legacy_multimodal_columns(db);
    // The extension of the file name outweighs the image type in the MIME type.
    EXPECT_EQ(db.execAndGet("SELECT media_type FROM assets WHERE id = 'png_named_srt'").getString(), "subtitle");
    EXPECT_EQ(db.execAndGet("SELECT media_type FROM assets WHERE id = 'csv_as_document'").getString(), "spreadsheet");
    // The name is the last part of the stored path "assets/x".
    EXPECT_EQ(db.execAndGet("SELECT file_name FROM assets WHERE id = 'unnamed_png'").getString(), "x");
    // The backfill changes the columns that decide whether a row belongs to the partial index it
    // walks; the check finds index entries that no longer match their rows.
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// An index is known by its name, so creating it only if it is missing would keep the old
// condition; the set-up has to compare the wording.
TEST_F(OpenIndex, AMediaBackfillIndexOfAnEarlierWordingIsMadeAgain) {
    {
        auto db = open();
        insert_asset(db, AssetRow{.id = "unnamed", .media_type = "image", .file_rel_path = "assets/x"});
        // The row is left without a name so that the backfill of the next open has something to
        // do.
        set_mime_and_name(db, "unnamed", "image/png", std::nullopt);
        db.exec("DROP INDEX idx_assets_media_backfill");
        db.exec("CREATE INDEX idx_assets_media_backfill ON assets(media_type) WHERE file_name IS NULL OR "
                "media_type IN ('document', 'code', 'image')");
    }
    auto db = open_vault_db(same_index_under_a_new_name(vault_, tmp_.path()));
    // SQLite keeps the text of CREATE INDEX as it was given, so the condition can be compared word
    // for word.
    const std::string stored =
        db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'idx_assets_media_backfill'").getString();
    EXPECT_TRUE(stored.ends_with("WHERE " + schema::media_backfill_condition())) << stored;
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + schema::media_backfill_select());
    std::string text;
    while (plan.executeStep()) text += plan.getColumn(3).getString() + "\n";
    // SQLite uses a partial index only when the query's condition implies that of the index; with
    // the older wording the select might not qualify.
    EXPECT_NE(text.find("USING INDEX idx_assets_media_backfill"), std::string::npos) << text;
    // The row without a file name was named by the backfill through the new index.
    EXPECT_EQ(db.execAndGet("SELECT file_name FROM assets WHERE id = 'unnamed'").getString(), "x");
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// A connection goes back to the pool when its lease ends, unless it was left inside a transaction
// or its file has since been replaced.
TEST_F(OpenIndex, LeasedConnectionsAreReusedOnlyWhenClean) {
    // The pool belongs to the process, so connections from earlier tests are closed first.
    close_idle_connections();
    // These pointers serve as identities and are compared, not followed, after the leases have
    // ended.
    sqlite3* first = nullptr;
    sqlite3* second = nullptr;
    {
        // Both leases end with the block, which leaves two idle connections for the next one to
        // choose from.
        PooledDb lease = lease_vault_db(vault_);
        first = lease->getHandle();
        expect_full_schema(*lease);
        // A second lease while the first is out gets a connection of its own.
        PooledDb other = lease_vault_db(vault_);
        second = other->getHandle();
        EXPECT_NE(second, first);
    }
    {
        PooledDb again = lease_vault_db(vault_);
        sqlite3* reused = again->getHandle();
        // Which of the two comes back is left open, so either handle is accepted.
        EXPECT_TRUE(reused == first || reused == second);
        // Left inside a transaction: closed instead of going back, and its lock goes with it.
        again->exec("BEGIN IMMEDIATE");
        // The row is never committed; it must be gone when the connection is closed.
        again->exec("INSERT INTO tags (id, name) VALUES ('tag_open', 'open')");
        // The move hands over the duty to give the connection back, so the end of the block must
        // deal with it once, through the new owner, while the emptied lease does nothing.
        PooledDb moved = std::move(again);
    }
    std::set<sqlite3*> idle;
    {
        // Three leases at once are more than the pool can hold by now, as one of its two
        // connections was closed, so reused and new ones are mixed here.
        PooledDb a = lease_vault_db(vault_);
        PooledDb b = lease_vault_db(vault_);
        PooledDb c = lease_vault_db(vault_);
        // BEGIN IMMEDIATE had taken the write lock; were that connection still open, this insert
        // would wait and then fail.
        a->exec("INSERT INTO tags (id, name) VALUES ('tag_after', 'after')");  // not locked out
        // Closing the connection rolled its transaction back, so the row does not exist for
        // anyone.
        EXPECT_EQ(a->execAndGet("SELECT COUNT(*) FROM tags WHERE id = 'tag_open'").getInt(), 0);
        idle = {a->getHandle(), b->getHandle(), c->getHandle()};
        // A mark only these connections carry (a temporary table lives with its connection): a
        // connection opened after they are closed may be given the same address.
        for (PooledDb* lease : {&a, &b, &c}) (*lease)->exec("CREATE TEMP TABLE leased_before (x)");
    }
    // The schema table for temporary objects is private to a connection, so the mark cannot be
    // seen from another one on the same file.
    const auto marked = [](SQLite::Database& db) {
        return db.execAndGet("SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'leased_before'").getInt() == 1;
    };
    {
        PooledDb d = lease_vault_db(vault_);
        EXPECT_TRUE(idle.contains(d->getHandle()));
        // The handle alone could be a reused address; the mark shows that it is the same
        // connection.
        EXPECT_TRUE(marked(*d));
    }

    // A deleted index file is not reached through an idle connection: the next lease sets up a
    // new file.
    const fs::path file = db_file_path(vault_);
    // On POSIX the idle connections keep the deleted file open and could go on reading it, so the
    // pool has to notice that the path no longer leads there.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    {
        PooledDb fresh = lease_vault_db(vault_);
        EXPECT_FALSE(marked(*fresh));
        expect_full_schema(*fresh);
        // tag_after was committed to the deleted file, so a count of 0 shows that the lease reads
        // the new one.
        EXPECT_EQ(fresh->execAndGet("SELECT COUNT(*) FROM tags").getInt(), 0);
    }
    EXPECT_TRUE(fs::is_regular_file(file));
    // Idle connections would otherwise stay open on files in a folder that goes away with the
    // test.
    close_idle_connections();
}

// Six threads open a vault that none has opened before, so they race to make the folder, the file
// and the schema.
TEST_F(OpenIndex, ConcurrentFirstOpensAllSucceed) {
    for (int round = 0; round < 3; ++round) {
        // Each round needs a new vault, because after one successful open the process knows the
        // index and the race is over.
        const fs::path vault = tmp_ / ("v" + std::to_string(round));
        fs::create_directories(vault);
        std::vector<std::thread> threads;
        std::atomic<int> ok{0};
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                // An exception that leaves a thread's function ends the whole program, so it is
                // turned into a test failure here.
                try {
                    auto db = open_vault_db(vault);
                    // The threads all write the same row; without OR IGNORE, five of the six would
                    // fail on the key and look like failed opens.
                    db.exec("INSERT OR IGNORE INTO tags (id, name) VALUES ('tag_1', 'x')");
                    ++ok;
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
            });
        // The joins come before the count is read and before the schema is checked, so no thread
        // is still at work on the index.
        for (auto& t : threads) t.join();
        EXPECT_EQ(ok.load(), 6);
        auto db = open_vault_db(vault);
        expect_full_schema(db);
    }
}

// Each case puts an obstacle in the way of one step, and the message has to say which step it was.
TEST_F(OpenIndex, FailuresNameTheStep) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string prefix;
    };
    const fs::path cache = local_cache_dir(vault_);
    // In the first case the parent of the cache folder is a file, so no folder can be made below
    // it. In the second the folder exists but the name of its thumbs folder is taken. In the third
    // SQLite meets a folder where its file should be.
    const Case cases[] = {
        {"cache folder under a file",
         [&] {
             fs::create_directories(cache.parent_path().parent_path());
             testing::write_file(cache.parent_path(), "file");
         },
         "Failed to create local cache dir: "},
        {"thumbs is a file",
         [&] {
             fs::create_directories(cache);
             testing::write_file(cache / "thumbs", "file");
         },
         "Failed to create thumbs dir: "},
        {"index.db is a folder", [&] { fs::create_directories(cache / "index.db"); },
         "Failed to open SQLite index.db: unable to open database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The obstacle of the case before is cleared away first, or it would stop this one at an
        // earlier step.
        fs::remove_all(tmp_ / "home");
        c.arrange();
        try {
            // Opening has to throw; reaching the next line counts as a failure.
            open();
            ADD_FAILURE() << "opened";
        } catch (const AppError& e) {
            // Searching backwards from position 0 can match at the start only, so this checks a
            // prefix. What follows it, such as the reason given by the system, may differ.
            EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << e.what();
        }
    }
}

// A database in memory is enough here, as the migration works on a connection and needs no vault.
TEST(ColumnMigration, AddsOnlyMissingColumnsAndNamesTheFailure) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE t (a TEXT)");
    ensure_column_exists(db, "t", "b", "INTEGER NOT NULL DEFAULT 7");
    // The same call again must do nothing; SQLite would reject a second column of that name.
    ensure_column_exists(db, "t", "b", "INTEGER NOT NULL DEFAULT 7");
    EXPECT_EQ(columns_of(db, "t"), (std::vector<std::string>{"a", "b"}));
    try {
        ensure_column_exists(db, "missing", "c", "TEXT");
        ADD_FAILURE();
    } catch (const AppError& e) {
        // The message names the table and the column together with SQLite's own reason, so a
        // failed migration can be traced to its step.
        EXPECT_STREQ(e.what(), "Failed migrating missing.c: no such table: missing");
    }
    // Names cannot be bound as parameters in ALTER TABLE and have to go into its text, so one that
    // is not a plain name must be refused. The table still has its two columns afterwards.
    EXPECT_THROW(ensure_column_exists(db, "t", "c; DROP TABLE t", "TEXT"), AppError);
    EXPECT_EQ(columns_of(db, "t").size(), 2u);
}

// Earlier vaults kept the cache inside the vault folder; these tests place such a folder there and
// look at what an open does with it.
class LegacyCache : public testing::VaultTest {
protected:
    fs::path legacy_ = vault_ / ".local-cache";
    // The marker ends up in the tags table and tells later which index the rows came from. It is
    // put into the SQL text as it is, so it must not contain a quote.
    void make_legacy_index(const std::string& marker) {
        fs::create_directories(legacy_);
        // The connection closes on return, so the file is complete and free before anything tries
        // to move it.
        SQLite::Database old((legacy_ / "index.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec("CREATE TABLE tags (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
        old.exec("INSERT INTO tags VALUES ('tag_old', '" + marker + "')");
    }
};

// One thumbnail exists only in the old folder and one in both, which tells a move apart from a
// replacement.
TEST_F(LegacyCache, ThumbnailsAndIndexMoveOutAndTheFolderGoes) {
    make_legacy_index("legacy");
    fs::create_directories(legacy_ / "thumbs");
    testing::write_file(legacy_ / "thumbs" / "a.webp", "legacy a");
    testing::write_file(legacy_ / "thumbs" / "b.webp", "legacy b");
    const fs::path thumbs = thumbs_dir(vault_);
    // The new folder is made ahead of the open, so the move has to merge into it and cannot simply
    // rename the old one.
    fs::create_directories(thumbs);
    testing::write_file(thumbs / "b.webp", "current b");

    auto db = open();
    EXPECT_EQ(testing::read_file(thumbs / "a.webp"), "legacy a");
    EXPECT_EQ(testing::read_file(thumbs / "b.webp"), "current b");  // an existing name is never replaced
    // No index existed at the new place, so the old file was taken over with its rows.
    EXPECT_EQ(db.execAndGet("SELECT name FROM tags WHERE id = 'tag_old'").getString(), "legacy");
    // The old index held a single table; after the move it went through the same set-up as any
    // other.
    expect_full_schema(db);
    // The folder goes even though b.webp was not moved out of it, so the old copy of that
    // thumbnail is dropped.
    EXPECT_FALSE(fs::exists(legacy_));
}

// Here the old folder appears after the vault has been opened once, so it has to be dealt with on
// a later open too.
TEST_F(LegacyCache, AnExistingIndexWinsAndTheLegacyFolderStillGoes) {
    open().exec("INSERT INTO tags (id, name) VALUES ('tag_new', 'current')");
    make_legacy_index("legacy");
    auto db = open();
    // One name in the result means that the two indexes were not merged: the row of the old one is
    // gone with its folder.
    EXPECT_EQ(db.execAndGet("SELECT group_concat(name) FROM tags").getString(), "current");
    EXPECT_FALSE(fs::exists(legacy_));
}

// With no home folder to use, the cache lives in the vault itself, so the old place and the
// current one are the same folder. Moving it out or deleting it would destroy the index in use.
TEST_F(LegacyCache, WithoutAHomeFolderTheVaultsOwnCacheIsLeftAlone) {
    // All three variables that could name a cache place are unset, as one that remained would lead
    // the cache elsewhere; the guards last until the test ends.
    ScopedEnv bh("BREVONIX_HOME", std::nullopt), xdg("XDG_CACHE_HOME", std::nullopt), home("HOME", std::nullopt);
    make_legacy_index("legacy");
    auto db = open();
    EXPECT_EQ(local_cache_dir(vault_), legacy_);
    EXPECT_EQ(db.execAndGet("SELECT name FROM tags WHERE id = 'tag_old'").getString(), "legacy");
    // The set-up works in this folder as it would in any other: the thumbs folder was added beside
    // the index that was already there.
    EXPECT_TRUE(fs::is_directory(legacy_ / "thumbs"));
}

}  // namespace
}  // namespace brevonix::db
