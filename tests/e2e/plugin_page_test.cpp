// An installed plug-in's page in headless Chromium against the real program (plugin-page.mjs):
// listed and switched through the commands, its SDK reading the vault over the loopback
// interface with the plug-in's token, and an edit outside its permissions refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(PluginPageBrowser, AnInstalledPluginReadsTheVaultThroughItsPage) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "plugin-page.mjs", {.count = 3, .pictures = true, .versions = false}));
    const fs::path plugin = browser.home.path() / "plugins" / "e2e.viewer";
    fs::create_directories(plugin);
    testing::write_file(plugin / "manifest.json",
                        R"({"id":"e2e.viewer","version":"1.0.0","name":"E2E viewer",)"
                        R"("permissions":["assets:read","vault:info","ui:notify"],"main":{"url":"index.html"}})");
    testing::write_file(plugin / "index.html",
                        "<!doctype html><html><head><title>viewer</title></head>"
                        "<body><p id=\"marker\">plug-in page</p></body></html>");
    EXPECT_EQ(browser.run(), 0);
}

}  // namespace
}  // namespace brevonix
