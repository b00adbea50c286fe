#include "app/embedded_assets.h"

#include <gtest/gtest.h>

#include "common/atomic_write.h"

namespace brevonix::app {
namespace {

TEST(EmbeddedAssets, EveryFileInflatesToItsSizeAndHash) {
    auto assets = embedded_assets();
    ASSERT_FALSE(assets.empty());
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(assets[i - 1].path, assets[i].path) << "table must stay sorted";
        }
        std::string bytes = inflate_asset(assets[i]);
        EXPECT_EQ(bytes.size(), assets[i].size) << assets[i].path;
        EXPECT_EQ(media::compute_sha256_hex(bytes), assets[i].sha256) << assets[i].path;
    }
}

TEST(EmbeddedAssets, LookupFindsTheHostPageAndRefusesOthers) {
    const EmbeddedAsset* root = find_embedded_asset("/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->path, "/index.html");
    EXPECT_EQ(root->mime, "text/html; charset=utf-8");
    EXPECT_EQ(find_embedded_asset("/index.html?mock=1"), root);
    EXPECT_NE(inflate_asset(*root).find("<div id=\"root\">"), std::string::npos);

    EXPECT_EQ(find_embedded_asset("/missing.js"), nullptr);
    EXPECT_EQ(find_embedded_asset("/../index.html"), nullptr);
}

TEST(EmbeddedAssets, DamagedDataIsReportedNotReturned) {
    const EmbeddedAsset* root = find_embedded_asset("/index.html");
    ASSERT_NE(root, nullptr);
    EmbeddedAsset damaged = *root;
    damaged.gzip = damaged.gzip.substr(0, damaged.gzip.size() / 2);
    EXPECT_THROW(inflate_asset(damaged), std::runtime_error);
}

}  // namespace
}  // namespace brevonix::app
