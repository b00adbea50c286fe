// The remix launch and the conversation locate driven through the interface's bridge in headless
// Chromium (remix-handover.mjs) against the real program, whose default web browser is a
// recorder installed in the test's own desktop folders: the addresses it was given, and the
// intent the launch left in the index.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "db/db_fixture.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(RemixHandoverBrowser, LaunchAndLocateReachTheBrowserAndTheIndex) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "remix-handover.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault = bench::generate_home_with_vault(home.path(), {.count = 2, .pictures = false, .versions = false});
    const fs::path opened = home.path() / "opened.txt";
    testing::install_recording_browser(home.path(), opened);
    // The studio and the script inherit them.
    testing::ScopedEnv data_home("XDG_DATA_HOME", (home.path() / "data").string());
    testing::ScopedEnv config_home("XDG_CONFIG_HOME", (home.path() / "xdg-config").string());

    const std::string primary = bench::detail::asset_id(0), reference = bench::detail::asset_id(1);
    ASSERT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), primary, reference,
                                   opened.string()}),
              0);

    auto db = db::open_vault_db(vault);
    SQLite::Statement q(db, "SELECT id, target_provider, primary_asset_id, ref_asset_ids_json, draft_prompt, status, "
                            "expires_at - created_at FROM remix_intents");
    ASSERT_TRUE(q.executeStep());
    const std::string id = q.getColumn(0).getString();
    EXPECT_EQ(q.getColumn(1).getString(), "claude");
    EXPECT_EQ(q.getColumn(2).getString(), primary);
    EXPECT_EQ(q.getColumn(3).getString(), "[\"" + reference + "\"]");
    EXPECT_EQ(q.getColumn(4).getString(), "the same harbour at dusk");
    EXPECT_EQ(q.getColumn(5).getString(), "pending");
    EXPECT_EQ(q.getColumn(6).getInt64(), 1'800'000);
    EXPECT_FALSE(q.executeStep()) << "the failed launch left a row";
    EXPECT_EQ(testing::read_file(opened).substr(0, testing::read_file(opened).find('\n')),
              "https://claude.ai/new#ft_intent=" + id);
}

}  // namespace
}  // namespace brevonix
