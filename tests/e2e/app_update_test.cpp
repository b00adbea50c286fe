// The update check and the refused installation of a foreign package, driven from the about tab
// and the footer in headless Chromium (app-update.mjs) against the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(AppUpdateBrowser, CheckAndRefusedInstallReachTheCore) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "app-update.mjs", {.count = 2, .pictures = true, .versions = false}));
    // The program folder is the build folder: the run must leave it as it was.
    const auto before = fs::last_write_time(browser.program);
    EXPECT_EQ(browser.run(), 0);
    EXPECT_EQ(fs::last_write_time(browser.program), before);
}

}  // namespace
}  // namespace brevonix
