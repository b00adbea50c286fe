/*
 * Calls the commands for EPUB books, archives and SQLite files by name with JSON arguments, and
 * checks their answers. Tests that need content open a vault with use_vault, store sample bytes
 * through add_asset, and hand the returned asset id to the command. Results are read from the JSON
 * answer, and for extraction and queries also from the index database or the stored file. Many
 * error texts are compared word for word, so rewording a message in the commands means changing it
 * here too.
 */
#include "commands/books_archives.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/epub_fixture.h"
#include "media/zip_fixture.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

using codec::json;

// The constructor puts this command group into the fixture's table; call and ok can then reach the
// commands by name.
class BookArchiveCommands : public testing::CommandFixture {
protected:
    BookArchiveCommands() { register_book_archive_commands(table); }

    // Stores the bytes through the ingest code directly and not through a command. The database
    // connection closes on return, so this helper leaves none open when the command under test
    // runs. The origin is fixed to ai_gen, which lets the extraction test see that an unpacked
    // file gets an origin of its own.
    std::string add_asset(const std::string& file_name, const std::string& bytes,
                          std::optional<std::string> title = std::nullopt, std::optional<std::string> prompt = std::nullopt,
                          std::vector<std::string> tags = {}) {
        auto db = db::open_vault_db(vault_);
        models::IngestAssetPayload p;
        p.provider = "claude";
        p.origin_type = "ai_gen";
        p.file_name = file_name;
        p.title = std::move(title);
        p.user_prompt = std::move(prompt);
        p.tags = std::move(tags);
        return ingest_asset_bytes_with_edge_override(vault_, db, p, bytes, std::nullopt).asset_id;
    }
    // The index keeps the path relative to the vault, so it is joined to the vault root here. An
    // unknown id fails the expectation and then throws, because SQLiteCpp refuses to read a column
    // without a row.
    std::filesystem::path stored_path(const std::string& asset_id) {
        auto db = db::open_vault_db(vault_);
        SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        EXPECT_TRUE(st.executeStep());
        return vault_ / st.getColumn(0).getString();
    }
};

TEST_F(BookArchiveCommands, NeedAVaultAndAKnownAsset) {
    // The same calls run twice, first without a vault and then with one that lacks the asset. The
    // first run shows that the vault is checked before the asset is looked up.
    const std::vector<std::pair<std::string, json>> calls = {
        {"cmd_read_epub_book", {{"assetId", "ast_none"}}},
        {"cmd_preview_archive_entry", {{"assetId", "ast_none"}, {"entryPath", "a"}}},
        {"cmd_extract_archive_entries", {{"request", {{"asset_id", "ast_none"}, {"entry_paths", json::array()}}}}},
        {"cmd_inspect_sqlite_database", {{"assetId", "ast_none"}}},
        {"cmd_query_sqlite_database", {{"assetId", "ast_none"}, {"table", "t"}}},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).text, "Vault not configured") << name;
    use_vault();
    // Matched to calls by position, so both lists must keep the same order. The extract call has
    // an empty selection as well as an unknown id, and the unknown id is what gets reported.
    const std::vector<std::string> missing = {"EPUB 资产不存在: ast_none", "压缩包资产不存在: ast_none",
                                              "压缩包资产不存在: ast_none", "SQLite 资产不存在: ast_none",
                                              "SQLite 资产不存在: ast_none"};
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(call(calls[i].first, calls[i].second).text, missing[i]);
    // Asset "a" does not exist either, but the arguments are parsed first, so the missing field is
    // the answer.
    EXPECT_EQ(call("cmd_extract_archive_entries", {{"request", {{"asset_id", "a"}}}}).text,
              "invalid args `request` for command `cmd_extract_archive_entries`: missing field `entry_paths`");
}

TEST_F(BookArchiveCommands, ReadsABook) {
    use_vault();
    const std::string epub = add_asset(
        "novel.epub", testing::zip_bytes(testing::epub_entries(testing::numbered_chapters(2), "<dc:creator>Ann</dc:creator>")));
    const json book = ok("cmd_read_epub_book", {{"assetId", epub}});
    EXPECT_EQ(book["asset_id"], epub);
    EXPECT_EQ(book["file_name"], "novel.epub");
    // The expected title equals the file name without its extension.
    EXPECT_EQ(book["title"], "novel");
    EXPECT_EQ(book["author"], "Ann");
    // The key must be present with a null value: indexing a const json object with an absent key
    // is undefined.
    EXPECT_TRUE(book["language"].is_null());
    EXPECT_EQ(book["chapters"].size(), 2u);
    EXPECT_EQ(book["total_words"], 4);

    // A stored asset whose bytes are no ZIP container gives the parse error, not the error for an
    // unknown asset.
    const std::string text = add_asset("note.txt", "plain words");
    EXPECT_TRUE(call("cmd_read_epub_book", {{"assetId", text}}).text.starts_with("无法解析 EPUB 压缩容器: "));
    // Removing the file leaves its index row in place, so the lookup succeeds and the failure
    // comes from reading.
    std::filesystem::remove(stored_path(epub));
    EXPECT_TRUE(call("cmd_read_epub_book", {{"assetId", epub}}).text.starts_with("无法读取 EPUB 文件: "));
}

TEST_F(BookArchiveCommands, PreviewsAndExtractsArchiveEntries) {
    use_vault();
    // The archive already carries the tag 解包入库, which must appear exactly once on an unpacked
    // file. It has no title and a blank prompt, so the child's prompt names it by the general
    // label 工程包.
    const std::string archive =
        add_asset("kit.zip", testing::zip_bytes({{"src/main.py", "print('hi')\n"}, {"docs/", ""}, {"notes.md", "# n"}}),
                  std::nullopt, std::string("  "), {"解包入库", "kit"});
    const json preview = ok("cmd_preview_archive_entry", {{"assetId", archive}, {"entryPath", "src/main.py"}});
    EXPECT_EQ(preview["text_content"], "print('hi')\n");
    EXPECT_EQ(preview["media_type"], "code");
    EXPECT_TRUE(preview["data_base64"].is_null());
    // The path is refused for climbing out of the archive, not reported as an entry that was not
    // found.
    EXPECT_EQ(call("cmd_preview_archive_entry", {{"assetId", archive}, {"entryPath", "../etc/passwd"}}).text,
              "非法的压缩包内部路径（已拦截路径穿越）");

    const json items = ok("cmd_extract_archive_entries",
                          {{"request", {{"asset_id", archive}, {"entry_paths", {"src/main.py", "docs/", "notes.md"}}}}});
    // Three paths were asked for, but "docs/" is a folder entry and yields no asset. The other two
    // come back in the order requested, titled without their folder: src/main.py becomes main.py.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["title"], "main.py");
    EXPECT_EQ(items[1]["title"], "notes.md");
    EXPECT_EQ(items[0]["root_asset_id"], archive);
    auto db = db::open_vault_db(vault_);
    const std::string child = items[0]["id"];
    const auto tags = db::fetch_tags_for_asset(db, child);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "解包入库"), 1);
    EXPECT_NE(std::find(tags.begin(), tags.end(), "kit"), tags.end());
    SQLite::Statement st(db, "SELECT user_prompt, origin_type FROM assets WHERE id = ?1");
    st.bind(1, child);
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "从压缩包「工程包」解包提取：main.py");
    EXPECT_EQ(st.getColumn(1).getString(), "local_edit");

    EXPECT_EQ(call("cmd_extract_archive_entries", {{"request", {{"asset_id", archive}, {"entry_paths", json::array()}}}}).text,
              "请至少勾选一个要解包入库的文件");
}

TEST_F(BookArchiveCommands, InspectsAndQueriesADatabaseWithoutChangingIt) {
    use_vault();
    testing::TempDir scratch;
    const auto made = scratch / "data.db";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(made.c_str(), &raw), SQLITE_OK);
    // The recursion starts at 1 and adds a row while i is below 150, so the table holds 1 to 150,
    // more than one default page.
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE t(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 150) INSERT INTO t SELECT i FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the file is read, so the connection has finished with it when its bytes are
    // taken.
    sqlite3_close(raw);
    const std::string db_asset = add_asset("data.db", testing::read_file(made));
    const std::string before = testing::read_file(stored_path(db_asset));

    const json inspected = ok("cmd_inspect_sqlite_database", {{"assetId", db_asset}});
    EXPECT_EQ(inspected["file_name"], "data.db");
    EXPECT_EQ(inspected["tables"][0]["row_count"], 150);
    // Without a limit the page stops at 100 rows, while total_rows still counts all 150 in the
    // table.
    const json page = ok("cmd_query_sqlite_database", {{"assetId", db_asset}, {"table", "t"}});
    EXPECT_EQ(page["rows"].size(), 100u);
    EXPECT_EQ(page["total_rows"], 150);
    // A limit of 0 is raised to 1, and a blank sql counts as none, so the table is read.
    const json one = ok("cmd_query_sqlite_database", {{"assetId", db_asset}, {"table", "t"}, {"limit", 0}, {"sql", " "}});
    EXPECT_EQ(one["rows"].size(), 1u);
    // A non-blank sql takes precedence over the table. Its cell comes back as the text "150",
    // although the table stores integers.
    const json statement =
        ok("cmd_query_sqlite_database", {{"assetId", db_asset}, {"table", "t"}, {"sql", "SELECT max(x) AS m FROM t"}});
    EXPECT_EQ(statement["rows"][0][0], "150");
    EXPECT_EQ(call("cmd_query_sqlite_database", {{"assetId", db_asset}, {"sql", "DROP TABLE t"}}).text,
              "只读查数台仅允许 SELECT / WITH / PRAGMA / EXPLAIN（已拦截：DROP）");
    // Compared after all the queries and the refused DROP, so a write by any of them to the stored
    // file would show here.
    EXPECT_EQ(testing::read_file(stored_path(db_asset)), before);
}

}  // namespace
}  // namespace brevonix::vault
