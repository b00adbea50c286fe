// The browser-extension page and the pairing dialog driven from headless Chromium
// (extension-ui.mjs) against the real program, with a real HTTP client as the extension.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

TEST(ExtensionInterfaceBrowser, APairingIsApprovedInTheDialogAndTheExtensionViewSavesWhatWasFound) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "extension-ui.mjs", {.count = 3, .pictures = true, .versions = false}));
    EXPECT_EQ(browser.run(), 0);
}

}  // namespace
}  // namespace brevonix
