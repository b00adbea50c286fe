// Saving a discovered resource through the interface's bridge in headless Chromium
// (discovered-save.mjs), against the real program and its command table.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

TEST(DiscoveredSaveBrowser, AResourceOutsideTheInboxIsRefusedByTheProgramsCommand) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(testing::prepare_browser_run(browser, "discovered-save.mjs",
                                                         {.count = 2, .pictures = true, .versions = false}));
    EXPECT_EQ(browser.run(), 0);
}

}  // namespace
}  // namespace brevonix
