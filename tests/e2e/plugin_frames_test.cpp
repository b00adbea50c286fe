// Plug-in frames of the main window in headless Chromium against the real program
// (plugin-frames.mjs): an inspector plug-in created, switched and packed from the plug-in
// centre shows in the inspector and reads the selected picture through its page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(PluginFramesBrowser, AnInspectorPluginFromTheCentreReadsTheSelectedPicture) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "plugin-frames.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    const fs::path folder = home.path() / "dev" / "e2e.panel";
    const fs::path package = home.path() / "e2e.panel-1.0.0.vexplugin";
    // The template's folder is named in the file chooser inside a folder that exists.
    fs::create_directories(folder.parent_path());
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), folder.string(),
                                   package.string()}),
              0);
    EXPECT_TRUE(fs::exists(folder / "manifest.json"));
    ASSERT_TRUE(fs::exists(package));
    EXPECT_GT(fs::file_size(package), 0u);
}

}  // namespace
}  // namespace brevonix
