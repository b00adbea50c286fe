// Plug-in management in headless Chromium against the real program (plugin-packages.mjs):
// pack, install, list, scaffold, link with a reload after a save, mount, import, a window
// request and uninstall, all through the command bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"
#include "plugins/zip_writer.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(PluginPackagesBrowser, PluginsArePackedInstalledLinkedAndRemovedThroughTheBridge) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(testing::prepare_browser_run(browser, "plugin-packages.mjs",
                                                         {.count = 1, .pictures = true, .versions = false}));
    const fs::path work = browser.home.path() / "work";
    const auto plugin = [&](const fs::path& dir, const std::string& manifest, const std::string& page) {
        fs::create_directories(dir);
        testing::write_file(dir / "manifest.json", manifest);
        testing::write_file(dir / "index.html", page);
    };
    plugin(work / "pkg-src", R"({"id":"e2e.pkg","version":"1.0.0","name":"E2E package","main":{"url":"index.html"}})",
           "<p>package</p>");
    plugin(work / "dev", R"({"id":"e2e.dev","version":"0.1.0","name":"E2E dev","main":{"url":"index.html"}})",
           "<p>dev</p>");
    plugin(work / "eagle", R"({"id":"e2e-eagle","name":"E2E Eagle","main":{"url":"index.html"}})",
           "<script>const path = require('path');</script>");
    testing::write_zip(work / "slip.vexplugin",
                       std::vector<testing::ZipEntrySpec>{{"manifest.json", R"({"id":"e2e.slip","version":"1","name":"S","main":{"url":"i.html"}})"},
                        {"../escape.txt", "out"}});
    EXPECT_EQ(browser.run({work.string()}), 0);
    EXPECT_FALSE(fs::exists(browser.home.path() / "escape.txt"));
}

}  // namespace
}  // namespace brevonix
