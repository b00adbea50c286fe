// The agent hub driven from headless Chromium (agent-hub.mjs) against the real program,
// with the protocol's TypeScript SDK as the agent client.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(AgentHubBrowser, AnAgentClientCallsToolsAndTheHubSetsUpClients) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "agent-hub.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string()}), 0);
}

}  // namespace
}  // namespace brevonix
