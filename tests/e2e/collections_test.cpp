// The library collections of `vault.json` driven from headless Chromium (collections.mjs):
// smart folders through the interface's own sidebar and title-bar controls, style kits,
// prompt templates and tag groups through the interface's bridge, all against the real program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

TEST(CollectionsBrowser, EveryCollectionCommandLandsInTheManifestAndTheRecordFiles) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "collections.mjs", {.count = 6, .pictures = true, .versions = false}));
    EXPECT_EQ(browser.run({browser.vault.string()}), 0);
}

}  // namespace
}  // namespace brevonix
