// E-books, archives and SQLite files looked into from headless Chromium (books-archives.mjs):
// the page's bridge asks the real program for a book, an archive entry, the archive's entries
// as new assets, and a database's tables and rows, on files this test put into the vault.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "db/open.h"
#include "e2e/browser_script.h"
#include "ingest/ingest_core.h"
#include "media/epub_fixture.h"
#include "media/zip_fixture.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

std::string ingest_file(const fs::path& vault, const std::string& file_name, const std::string& bytes) {
    auto db = db::open_vault_db(vault);
    models::IngestAssetPayload p;
    p.provider = "claude";
    p.origin_type = "ai_gen";
    p.file_name = file_name;
    p.tags = std::vector<std::string>{"资料"};
    return vault::ingest_asset_bytes_with_edge_override(vault, db, p, bytes, std::nullopt).asset_id;
}

TEST(BooksArchivesBrowser, TheFiveReadersAnswerThePage) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "books-archives.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 2, .pictures = true, .versions = false});
    const std::string epub = ingest_file(
        vault, "voyage.epub",
        testing::zip_bytes(testing::epub_entries(
            {{"one.xhtml", "<h1>Departure</h1><p>The ship left <script>alert(1)</script>at dawn.</p>"},
             {"two.xhtml", "<h1>Arrival</h1><p>Land <a href=\"https://example.com\">ahead</a>.</p>"}},
            "<dc:title>Voyage</dc:title><dc:creator>Mara</dc:creator>")));
    const std::string archive = ingest_file(
        vault, "kit.zip", testing::zip_bytes({{"readme.md", "# Kit\n"}, {"src/app.py", "print('kit')\n"}, {"assets/", ""}}));
    const fs::path made = home.path() / "shop.db";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(made.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO items(name) "
                           "VALUES ('lamp'), ('desk'), ('chair');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    const std::string database = ingest_file(vault, "shop.db", testing::read_file(made));
    db::close_idle_connections();
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), vault.string(),
                                   epub, archive, database}),
              0);
}

}  // namespace
}  // namespace brevonix
