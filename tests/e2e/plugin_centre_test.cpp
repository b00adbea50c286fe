// The plug-in centre in headless Chromium against the real program (plugin-centre.mjs): every
// button of its management, local tool, install and developer parts, each checked against the
// studio's catalogue, tool list and files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"
#include "plugins/zip_writer.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(PluginCentreBrowser, EveryButtonOfTheCentreActsOnTheStudio) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "plugin-centre.mjs", {.count = 1, .pictures = true, .versions = false}));
    const fs::path work = browser.home.path() / "work";
    fs::create_directories(work / "out");
    // A window plug-in whose one action needs a tool this machine lacks, packed for installing.
    testing::write_zip(
        work / "e2e.pkg.vexplugin",
        std::vector<testing::ZipEntrySpec>{
            {"manifest.json",
             R"({"id":"e2e.pkg","version":"1.0.0","name":"E2E 包","description":"打包安装的窗口插件",)"
             R"("keywords":["eagle"],"permissions":["assets:read","cli:exec"],"main":{"url":"index.html"},)"
             R"("cliActions":[{"id":"upscale","label":"放大","description":"","binary":"realesrgan-ncnn-vulkan"}]})"},
            {"index.html", "<!doctype html><title>pkg</title><p>package</p>"}});
    const auto folder_plugin = [&](const fs::path& dir, const std::string& manifest, const std::string& page) {
        fs::create_directories(dir);
        testing::write_file(dir / "manifest.json", manifest);
        testing::write_file(dir / "index.html", page);
    };
    folder_plugin(work / "dev", R"({"id":"e2e.dev","version":"0.1.0","name":"E2E 开发","main":{"url":"index.html"}})",
                  "<p>dev</p>");
    testing::write_zip(work / "e2e.eagleplugin",
                       std::vector<testing::ZipEntrySpec>{
                           {"manifest.json", R"({"id":"e2e-eagle","name":"E2E Eagle","main":{"url":"index.html"}})"},
                           {"index.html", "<script>const path = require('path');</script>"}});
    testing::write_file(work / "SKILL.md", "# E2E skill\n");
    // Stands in for the missing tool once its path is registered.
    const fs::path tool = work / "bin" / "realesrgan-ncnn-vulkan";
    fs::create_directories(tool.parent_path());
    testing::write_file(tool, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);

    EXPECT_EQ(browser.run({work.string()}), 0);
    EXPECT_GT(fs::file_size(work / "out" / "repacked.vexplugin"), 0u);
    EXPECT_TRUE(fs::exists(work / "tpl" / "manifest.json"));
}

}  // namespace
}  // namespace brevonix
