// Text artifacts and their versions driven from headless Chromium (text-artifacts.mjs)
// through the interface's bridge, against the real program and the vault's files.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

TEST(TextArtifactsBrowser, ArtifactsAndVersionsLandInTheVault) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "text-artifacts.mjs", {.count = 3, .pictures = true, .versions = false}));
    EXPECT_EQ(browser.run({browser.vault.string()}), 0);
}

}  // namespace
}  // namespace brevonix
