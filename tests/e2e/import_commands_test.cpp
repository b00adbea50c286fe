// The four import commands driven through the interface's bridge in headless Chromium
// (import-commands.mjs) against the real program: local files, a pasted image, an annotated
// reference and a watched-folder batch whose sources go to the Trash of a private data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "db/db_fixture.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"
#include "vault/sample_project.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

std::string distinct_png(int n) {
    const auto shade = static_cast<std::uint8_t>(n * 40);
    return vault::render_darkroom_specimen_png(40, 30, {shade, 120, 30}, {30, shade, 200}, {250, 250, shade}, 0.5f,
                                               0.5f);
}

TEST(ImportCommandsBrowser, EveryImportCommandLandsInTheVaultAndTheIndex) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "import-commands.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    const fs::path picked = home.path() / "picked";
    fs::create_directories(picked);
    const char* names[] = {"local-1.png", "local-2.png", "pasted.png", "annotated.png", "watched-1.png",
                           "watched-2.png"};
    int n = 1;
    for (const char* name : names) testing::write_file(picked / name, distinct_png(n++));
    // The studio and the script inherit it: the Trash used is the test's own.
    testing::ScopedEnv data_home("XDG_DATA_HOME", (home.path() / "data").string());

    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), vault.string(),
                                   picked.string()}),
              0);
}

}  // namespace
}  // namespace brevonix
