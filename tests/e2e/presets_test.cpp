// The automation panel driven from headless Chromium (presets.mjs) against the real program:
// routing rules, trial and real preset runs, custom presets and a cancelled run.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

TEST(PresetsBrowser, AutomationPanelRunsPresetsAgainstTheRealCore) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "presets.mjs", {.count = 4, .pictures = true, .versions = false}));
    testing::TempDir out;
    EXPECT_EQ(browser.run({out.path().string()}), 0);
}

}  // namespace
}  // namespace brevonix
