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
#include "support/temp_dir.h"

extern char** environ;

namespace brevonix {
namespace {

namespace fs = std::filesystem;

fs::path collections_program_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

int run_collections_script(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CollectionsBrowser, EveryCollectionCommandLandsInTheManifestAndTheRecordFiles) {
    const fs::path program = collections_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (collections_program_folder() / __FILE__).parent_path() / "collections.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 6, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    EXPECT_EQ(run_collections_script({"node", script.string(), program.string(), home.path().string(), vault.string()}),
              0);
}

}  // namespace
}  // namespace brevonix
