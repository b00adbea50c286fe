// Asset edits driven from headless Chromium (asset-edits.mjs) against the real program: free
// saves with undo and redo, image quick edits (also from the inspector) and the PNG rendering
// of a professional image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(AssetEditsBrowser, SavesQuickEditsAndProfessionalPng) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "asset-edits.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    const fs::path tiff = home.path() / "shot.tif";
    ASSERT_EQ(testing::run_to_end({"vips", "black", tiff.string(), "64", "48", "--bands", "3"}), 0);
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), vault.string(),
                                   tiff.string()}),
              0);
}

}  // namespace
}  // namespace brevonix
