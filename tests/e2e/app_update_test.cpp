// The update check and the refused installation of a foreign package, driven from the about tab
// and the footer in headless Chromium (app-update.mjs) against the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(AppUpdateBrowser, CheckAndRefusedInstallReachTheCore) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "app-update.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 2, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    // The program folder is the build folder: the run must leave it as it was.
    const auto before = fs::last_write_time(program);
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string()}), 0);
    EXPECT_EQ(fs::last_write_time(program), before);
}

}  // namespace
}  // namespace brevonix
