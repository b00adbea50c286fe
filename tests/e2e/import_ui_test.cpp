// The interface's import dialog and quick capture driven from headless Chromium (import-ui.mjs)
// against the real program: a picked file and a pasted SVG land in the vault and the gallery.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"
#include "support/temp_dir.h"
#include "vault/sample_project.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(ImportInterfaceBrowser, ADialogPickAndAPastedSvgLandInTheGallery) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "import-ui.mjs", {.count = 3, .pictures = true, .versions = false}));
    const fs::path picked = browser.home.path() / "picked" / "dialog-pick.png";
    fs::create_directories(picked.parent_path());
    testing::write_file(picked, vault::render_darkroom_specimen_png(48, 32, {200, 80, 40}, {40, 90, 210},
                                                                     {250, 240, 120}, 0.4f, 0.6f));
    EXPECT_EQ(browser.run({browser.vault.string(), picked.string()}), 0);
}

}  // namespace
}  // namespace brevonix
