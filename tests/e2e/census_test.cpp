// The census of the interface's controls against the real program (census.mjs): every visible
// control of the start screen and of each menu, view and dialog one level deep, clicked on a
// small generated vault.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(CensusBrowser, EveryVisibleControlDoesSomething) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "census.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    bench::generate_home_with_vault(home.path(), {.count = 12, .pictures = true, .versions = false});
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string()}), 0);
}

}  // namespace
}  // namespace brevonix
