// An installed plug-in's page in headless Chromium against the real program (plugin-page.mjs):
// listed and switched through the commands, its SDK reading the vault over the loopback
// interface with the plug-in's token, and an edit outside its permissions refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(PluginPageBrowser, AnInstalledPluginReadsTheVaultThroughItsPage) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "plugin-page.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    const fs::path plugin = home.path() / "plugins" / "e2e.viewer";
    fs::create_directories(plugin);
    testing::write_file(plugin / "manifest.json",
                        R"({"id":"e2e.viewer","version":"1.0.0","name":"E2E viewer",)"
                        R"("permissions":["assets:read","vault:info","ui:notify"],"main":{"url":"index.html"}})");
    testing::write_file(plugin / "index.html",
                        "<!doctype html><html><head><title>viewer</title></head>"
                        "<body><p id=\"marker\">plug-in page</p></body></html>");
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string()}), 0);
}

}  // namespace
}  // namespace brevonix
