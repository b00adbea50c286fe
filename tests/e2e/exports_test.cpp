// Exports and hand-offs driven from headless Chromium (exports.mjs) against the real program:
// the export dialog, light export, recipe packs and the diagnostic bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(ExportsBrowser, ExportsRecipePacksAndDiagnosticsAgainstTheRealCore) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "exports.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 4, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    testing::TempDir out;
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), out.path().string()}),
              0);
}

}  // namespace
}  // namespace brevonix
