// The studio's browser shell driven in headless Chromium: on a generated vault by
// real-core.mjs (this test generates and indexes the vault and writes down what the gallery
// must show), and on a fresh home by browser-session.mjs (what the address, the cookie and the
// tab's storage open). Both scripts run against the program built beside this one.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

constexpr int kAssets = 300;
constexpr int kSearchedTag = 37;
using bench::detail::asset_id;

// The size of the index thumbnail of a w x h picture: fitted into the 560-pixel box.
std::vector<int> thumbnail_size(int w, int h) {
    const double scale = std::min(560.0 / w, 560.0 / h);
    return {static_cast<int>(std::lround(w * scale)), static_cast<int>(std::lround(h * scale))};
}

// What the gallery must show for the generated vault (no versions: every asset is listed).
nlohmann::json expectations() {
    nlohmann::json thumbs = nlohmann::json::object();
    nlohmann::json newest = nlohmann::json::array();
    nlohmann::json tagged = nlohmann::json::array();
    for (int i = kAssets - 1; i >= 0; --i) {
        const auto kind = bench::detail::picture_kind(i % bench::detail::kPictureKinds);
        thumbs[asset_id(i)] = thumbnail_size(kind.width, kind.height);
        newest.push_back(asset_id(i));
        // The generator's tags: "tag-{i % 200}" and "tag-{7i % 200}".
        if (i % 200 == kSearchedTag || (i * 7) % 200 == kSearchedTag) tagged.push_back(asset_id(i));
    }
    const std::string tag = "tag-" + std::to_string(kSearchedTag);
    // The generator's conversations: one asset in two is captured from "conv-{i / 20}" of its
    // provider ("midjourney" for every third asset, else "chatgpt").
    std::set<std::pair<bool, int>> conversations;
    for (int i = 0; i < kAssets; i += 2) conversations.insert({i % 3 == 0, i / 20});
    return {{"total", kAssets},
            {"conversations", conversations.size()},
            {"newest", newest},
            {"thumbs", thumbs},
            {"search", {{"query", "#" + tag}, {"chip", tag}, {"ids", tagged}}}};
}

TEST(RealCoreBrowser, GalleryListsGeneratedVaultWithServedThumbnailsAndSearch) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    // A relative source path is relative to the build folder, where this program lives too.
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "real-core.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    bench::generate_home_with_vault(home.path(), {.count = kAssets, .pictures = true, .versions = false});
    const fs::path expected = home / "expectations.json";
    testing::write_file(expected, expectations().dump());
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), expected.string()}), 0);
}

TEST(RealCoreBrowser, TheAddressOpensOnceAndAReloadKeepsTheBridge) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "browser-session.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;
    testing::TempDir home;
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string()}), 0);
}

}  // namespace
}  // namespace brevonix
