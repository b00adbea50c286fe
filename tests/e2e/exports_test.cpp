// Exports and hand-offs driven from headless Chromium (exports.mjs) against the real program:
// the export dialog, light export, recipe packs and the diagnostic bundle.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

TEST(ExportsBrowser, ExportsRecipePacksAndDiagnosticsAgainstTheRealCore) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "exports.mjs", {.count = 4, .pictures = true, .versions = false}));
    testing::TempDir out;
    EXPECT_EQ(browser.run({out.path().string()}), 0);
}

}  // namespace
}  // namespace brevonix
