// The preferences, the welcome tour and the palette driven from headless Chromium
// (preferences-core.mjs) against the real program.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

TEST(PreferencesBrowser, UpkeepSampleProjectTourAndPaletteReachTheCore) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(testing::prepare_browser_run(browser, "preferences-core.mjs",
                                                         {.count = 3, .pictures = true, .versions = false}));
    EXPECT_EQ(browser.run({browser.vault.string()}), 0);
}

}  // namespace
}  // namespace brevonix
