// Plug-in frames of the main window in headless Chromium against the real program
// (plugin-frames.mjs): an inspector plug-in created, switched and packed from the plug-in
// centre shows in the inspector and reads the selected picture through its page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(PluginFramesBrowser, AnInspectorPluginFromTheCentreReadsTheSelectedPicture) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "plugin-frames.mjs", {.count = 3, .pictures = true, .versions = false}));
    const fs::path folder = browser.home.path() / "dev" / "e2e.panel";
    const fs::path package = browser.home.path() / "e2e.panel-1.0.0.vexplugin";
    // The template's folder is named in the file chooser inside a folder that exists.
    fs::create_directories(folder.parent_path());
    EXPECT_EQ(browser.run({folder.string(), package.string()}), 0);
    EXPECT_TRUE(fs::exists(folder / "manifest.json"));
    ASSERT_TRUE(fs::exists(package));
    EXPECT_GT(fs::file_size(package), 0u);
}

}  // namespace
}  // namespace brevonix
