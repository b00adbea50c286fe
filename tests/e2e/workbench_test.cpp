// The workbench image operations called from the interface's page in headless Chromium against
// the real program (workbench.mjs); the versions they stored are then read back from the index
// and the vault's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../bench/generated_vault.h"
#include "db/open.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(WorkbenchBrowser, EveryImageOperationAnswersThroughTheRealCore) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "workbench.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault = bench::generate_home_with_vault(home.path(), {.count = 2, .pictures = true, .versions = false});
    const std::string first = bench::detail::asset_id(0), second = bench::detail::asset_id(1);
    ASSERT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), first, second}), 0);

    // Four versions: the grade, the reframe, the sheet and the callout; the cut-out stored none.
    auto db = db::open_vault_db(vault);
    std::vector<std::string> edges;
    SQLite::Statement q(db, "SELECT e.edge_type FROM asset_edges e JOIN assets a ON a.id = e.child_asset_id "
                            "ORDER BY a.ingested_at, e.edge_type");
    while (q.executeStep()) edges.push_back(q.getColumn(0).getString());
    EXPECT_EQ(edges, (std::vector<std::string>{"local_edit", "local_compose", "ai_reference", "local_compose",
                                               "local_edit"}));
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets").getInt(), 6);
}

}  // namespace
}  // namespace brevonix
