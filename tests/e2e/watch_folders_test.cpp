// Watched folders driven from headless Chromium (watch-folders.mjs): a rule added and listed
// through the interface's bridge, a file dropped into the folder announced to the page by the
// real program's poller, and the rule removed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(WatchFoldersBrowser, ADroppedFileReachesThePageAsAnAnnouncement) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "watch-folders.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 2, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    const fs::path drop = home.path() / "Drop Zone";
    fs::create_directories(drop);
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), drop.string()}), 0);
}

}  // namespace
}  // namespace brevonix
