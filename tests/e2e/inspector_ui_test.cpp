// The asset inspector and the asset context menu driven from headless Chromium
// (inspector-ui.mjs) against the real program: edits made there are stored in the vault.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

TEST(InspectorInterfaceBrowser, EditsInTheInspectorAndTheContextMenuAreStored) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "inspector-ui.mjs", {.count = 4, .pictures = true, .versions = false}));
    EXPECT_EQ(browser.run(), 0);
}

}  // namespace
}  // namespace brevonix
