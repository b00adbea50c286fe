// The agent hub driven from headless Chromium (agent-hub.mjs) against the real program,
// with the protocol's TypeScript SDK as the agent client.
#include <gtest/gtest.h>

#include "e2e/browser_run.h"

namespace brevonix {
namespace {

TEST(AgentHubBrowser, AnAgentClientCallsToolsAndTheHubSetsUpClients) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "agent-hub.mjs", {.count = 3, .pictures = true, .versions = false}));
    EXPECT_EQ(browser.run(), 0);
}

}  // namespace
}  // namespace brevonix
