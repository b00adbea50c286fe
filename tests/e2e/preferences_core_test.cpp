// The preferences, the welcome tour and the palette driven from headless Chromium
// (preferences-core.mjs) against the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(PreferencesBrowser, UpkeepSampleProjectTourAndPaletteReachTheCore) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "preferences-core.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), vault.string()}), 0);
}

}  // namespace
}  // namespace brevonix
