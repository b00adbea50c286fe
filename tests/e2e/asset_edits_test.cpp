// Asset edits driven from headless Chromium (asset-edits.mjs) against the real program: free
// saves with undo and redo, image quick edits (also from the inspector) and the PNG rendering
// of a professional image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"
#include "e2e/browser_script.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(AssetEditsBrowser, SavesQuickEditsAndProfessionalPng) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "asset-edits.mjs", {.count = 3, .pictures = true, .versions = false}));
    const fs::path tiff = browser.home.path() / "shot.tif";
    ASSERT_EQ(testing::run_to_end({"vips", "black", tiff.string(), "64", "48", "--bands", "3"}), 0);
    EXPECT_EQ(browser.run({browser.vault.string(), tiff.string()}), 0);
}

}  // namespace
}  // namespace brevonix
