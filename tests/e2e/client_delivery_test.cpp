// Client delivery driven from headless Chromium (client-delivery.mjs) against the real program:
// the delivery dialog, the offline gallery page as the client uses it, and the review filed back.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

TEST(ClientDeliveryBrowser, DeliveryGalleryAndReviewRoundTripAgainstTheRealCore) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(testing::prepare_browser_run(browser, "client-delivery.mjs",
                                                         {.count = 4, .pictures = true, .versions = false}));
    testing::TempDir out;
    EXPECT_EQ(browser.run({out.path().string()}), 0);
}

}  // namespace
}  // namespace brevonix
