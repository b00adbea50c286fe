// The catalogue views driven from headless Chromium (catalogue-views.mjs) against the real
// program: what they change is stored in the vault.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

TEST(CatalogueViewsBrowser, EveryViewStoresWhatItChanges) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "catalogue-views.mjs", {.count = 24, .pictures = true}));
    EXPECT_EQ(browser.run(), 0);
}

}  // namespace
}  // namespace brevonix
