// Watched folders driven from headless Chromium (watch-folders.mjs): a rule added and listed
// through the interface's bridge, a file dropped into the folder announced to the page by the
// real program's poller, and the rule removed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(WatchFoldersBrowser, ADroppedFileReachesThePageAsAnAnnouncement) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "watch-folders.mjs", {.count = 2, .pictures = true, .versions = false}));
    const fs::path drop = browser.home.path() / "Drop Zone";
    fs::create_directories(drop);
    EXPECT_EQ(browser.run({drop.string()}), 0);
}

}  // namespace
}  // namespace brevonix
