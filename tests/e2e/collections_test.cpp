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

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(CollectionsBrowser, EveryCollectionCommandLandsInTheManifestAndTheRecordFiles) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "collections.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 6, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), vault.string()}),
              0);
}

}  // namespace
}  // namespace brevonix
