// The interface's import dialog and quick capture driven from headless Chromium (import-ui.mjs)
// against the real program: a picked file and a pasted SVG land in the vault and the gallery.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"
#include "vault/sample_project.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(ImportInterfaceBrowser, ADialogPickAndAPastedSvgLandInTheGallery) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "import-ui.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    const fs::path picked = home.path() / "picked" / "dialog-pick.png";
    fs::create_directories(picked.parent_path());
    testing::write_file(picked, vault::render_darkroom_specimen_png(48, 32, {200, 80, 40}, {40, 90, 210},
                                                                     {250, 240, 120}, 0.4f, 0.6f));
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), vault.string(),
                                   picked.string()}),
              0);
}

}  // namespace
}  // namespace brevonix
