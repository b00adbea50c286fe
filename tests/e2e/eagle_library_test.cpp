// The library manager and the Eagle import and push in headless Chromium against the real program
// (eagle-library.mjs): a library folder and a package are scanned and imported, vaults are
// switched and created, and an asset is pushed to a stand-in for Eagle's local API.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"
#include "plugins/zip_writer.h"
#include "support/temp_dir.h"
#include "vault/sample_project.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

std::string picture(int n) {
    const auto c = static_cast<std::uint8_t>(40 + 50 * n);
    return vault::render_darkroom_specimen_png(48, 32, {c, 80, 40}, {40, c, 210}, {250, 240, 120}, 0.4f, 0.6f);
}

// An item folder as Eagle writes it: metadata, original and thumbnail.
void eagle_item(const fs::path& images, const std::string& id, const std::string& meta, const std::string& name,
                const std::string& bytes) {
    const fs::path dir = images / (id + ".info");
    fs::create_directories(dir);
    testing::write_file(dir / "metadata.json", meta);
    if (!bytes.empty()) testing::write_file(dir / (name + ".png"), bytes);
    testing::write_file(dir / (name + "_thumbnail.png"), bytes.empty() ? picture(9) : bytes);
}

TEST(EagleLibraryBrowser, TheLibraryManagerImportsSwitchesCreatesAndPushes) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "eagle-library.mjs", {.count = 2, .pictures = true, .versions = false}));
    const fs::path work = browser.home.path() / "work";
    const fs::path lib = work / "Studio.library";
    fs::create_directories(lib / "images");
    fs::create_directories(lib / "backup");
    testing::write_file(lib / "metadata.json", R"({"folders":[{"id":"F1","name":"海报","children":[{"id":"F2","name":"草稿","password":"x"}]}],
      "tagsGroups":[{"id":"G1","name":"颜色","tags":["红","蓝"]}],
      "smartFolders":[{"id":"S1","name":"高分","conditions":[{"match":"AND","rules":[{"property":"rating","method":">=","value":4,"$$hashKey":"object:5"}]}]}],
      "modificationTime":1700000000000,"applicationVersion":"4.0.0"})");
    testing::write_file(lib / "tags.json", R"({"historyTags":[],"starredTags":[]})");
    testing::write_file(lib / "mtime.json", R"({"all":3})");
    testing::write_file(lib / "actions.json", "[]");
    testing::write_file(lib / "saved-filters.json", "[]");
    eagle_item(lib / "images", "E1",
               R"({"id":"E1","name":"海报 A","ext":"png","size":0,"tags":["红"],"folders":["F1"],"star":5,"isDeleted":false,
                   "annotation":"客户首选","url":"https://example.com/a","width":48,"height":32,
                   "palettes":[{"color":[200,80,40],"ratio":60}],"comments":[{"id":"c1","x":0.2,"y":0.2,"width":0.3,"height":0.3,"annotation":"这里放标题"}]})",
               "海报 A", picture(1));
    eagle_item(lib / "images", "E2",
               R"({"id":"E2","name":"草图 B","ext":"png","tags":["蓝"],"folders":["F2"],"isDeleted":false,"width":48,"height":32})", "草图 B",
               picture(2));
    eagle_item(lib / "images", "E3", R"({"id":"E3","name":"旧稿","ext":"png","isDeleted":true,"deletedTime":1700000000000})",
               "旧稿", picture(3));
    testing::write_zip(work / "Pack.eaglepack",
                       std::vector<testing::ZipEntrySpec>{
                           {"pack.json", R"({"folders":[{"id":"P1","name":"打包"}]})"},
                           {"images/P9.info/metadata.json", R"({"id":"P9","name":"包内图","ext":"png","folders":["P1"]})"},
                           {"images/P9.info/包内图.png", picture(4)},
                       });

    EXPECT_EQ(browser.run({browser.vault.string(), work.string()}), 0);
    EXPECT_TRUE(fs::exists(lib / "images" / "E1.info" / "海报 A.png"));  // the library is only read
}

}  // namespace
}  // namespace brevonix
