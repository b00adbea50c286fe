// The ChatGPT export dialog and the pending backfill routes driven from headless Chromium and a
// plain HTTP client (chatgpt-export.mjs) against the real program: a split export ZIP written
// here is inspected, imported with its prompts and chains, and its missing image queued for
// the browser extension, which lists and clears the queue over HTTP.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>

#include "common/json_codec.h"
#include "e2e/browser_run.h"
#include "vault/sample_project.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;
using codec::json;

json image_node(const std::string& key, const std::string& parent, const std::string& pointer, double time) {
    return {{"id", key},
            {"parent", parent},
            {"message",
             {{"id", "msg-" + key},
              {"author", {{"role", "tool"}, {"name", "dalle.text2im"}}},
              {"create_time", time},
              {"content", {{"parts", json::array({{{"content_type", "image_asset_pointer"}, {"asset_pointer", pointer}}})}}}}}};
}

json user_node(const std::string& key, const std::string& parent, const std::string& prompt, double time) {
    json node = {{"id", key},
                 {"message",
                  {{"id", "msg-" + key}, {"author", {{"role", "user"}}}, {"create_time", time}, {"content", {{"parts", {prompt}}}}}}};
    node["parent"] = parent.empty() ? json(nullptr) : json(parent);
    return node;
}

void write_export(const fs::path& zip_path) {
    // January 2024: two conversations in two documents, four images, one not in the export.
    const double t = 1'704'200'000;
    json first = {{"conversation_id", "e2e-conv-poster"},
                  {"title", "海报迭代"},
                  {"create_time", t},
                  {"mapping",
                   {{"u", user_node("u", "", "画一张复古电影海报", t + 1)},
                    {"a", image_node("a", "u", "file-service://file-E2EPOSTER01", t + 2)},
                    {"b", image_node("b", "a", "sediment://file_00000000e2ee0002", t + 3)}}}};
    json second = {{"conversation_id", "e2e-conv-logo"},
                   {"title", "标志"},
                   {"create_time", t + 100},
                   {"mapping",
                    {{"u", user_node("u", "", "a fox logo", t + 101)},
                     {"a", image_node("a", "u", "file-service://file-E2ELOGO0001", t + 102)},
                     {"m", image_node("m", "a", "file-service://file-E2EMISSING1", t + 103)}}}};
    const std::string docs[] = {json::array({first}).dump(), json::array({second}).dump()};
    const std::string images[] = {
        vault::render_darkroom_specimen_png(64, 48, {200, 80, 40}, {40, 90, 210}, {250, 240, 120}, 0.4f, 0.6f),
        vault::render_darkroom_specimen_png(64, 48, {20, 180, 90}, {240, 90, 30}, {30, 30, 160}, 0.5f, 0.3f),
        vault::render_darkroom_specimen_png(48, 48, {120, 40, 200}, {250, 250, 250}, {10, 120, 130}, 0.7f, 0.2f),
    };
    int error = 0;
    zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    auto add = [&](const char* name, const std::string& bytes) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8), 0);
    };
    add("conversations-001.json", docs[1]);
    add("conversations-000.json", docs[0]);
    add("file-E2EPOSTER01-poster.png", images[0]);
    add("dalle-generations/file_00000000e2ee0002-poster-v2.png", images[1]);
    add("user-e2e/file-E2ELOGO0001-logo.png", images[2]);
    add("__MACOSX/._file-E2ELOGO0001-logo.png", "resource fork");
    ASSERT_EQ(zip_close(archive), 0);
}

TEST(ChatGptExportBrowser, AnExportIsInspectedImportedAndItsMissingImageQueuedForTheExtension) {
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "chatgpt-export.mjs", {.count = 3, .pictures = true, .versions = false}));
    const fs::path zip = browser.home.path() / "downloads" / "chatgpt-export.zip";
    fs::create_directories(zip.parent_path());
    write_export(zip);
    EXPECT_EQ(browser.run({zip.string()}), 0);
}

}  // namespace
}  // namespace brevonix
