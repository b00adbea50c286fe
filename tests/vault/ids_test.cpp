#include "common/ids.h"

#include <gtest/gtest.h>

#include <set>

namespace brevonix::vault {
namespace {

TEST(Ids, PrefixedUlidsAreWellFormedUniqueAndOrdered) {
    const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i) ids.push_back(new_prefixed_id("ast"));
    std::set<std::string> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(ids[i].size(), 30u);
        ASSERT_EQ(ids[i].substr(0, 4), "ast_");
        ASSERT_EQ(ids[i].find_first_not_of(alphabet, 4), std::string::npos) << ids[i];
        // 2000 ids take far less than a millisecond each, so most share one: order must hold anyway.
        if (i > 0) {
            ASSERT_LT(ids[i - 1], ids[i]);
        }
    }
}

TEST(Ids, TimePartIsTheCurrentMillisecond) {
    const std::string alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    auto before = now_ms();
    std::string id = new_prefixed_id("vlt");
    auto after = now_ms();
    std::int64_t decoded = 0;
    for (char c : id.substr(4, 10)) decoded = decoded * 32 + static_cast<std::int64_t>(alphabet.find(c));
    EXPECT_GE(decoded, before);
    EXPECT_LE(decoded, after);
    EXPECT_GT(before, 1'700'000'000'000);
}

TEST(FileNames, SidecarIdsKeepOnlySafeAscii) {
    EXPECT_EQ(sanitize_sidecar_id("stk_01ABC-x"), "stk_01ABC-x");
    EXPECT_EQ(sanitize_sidecar_id("../a b/c.json"), "abcjson");
    EXPECT_EQ(sanitize_sidecar_id("风格样式"), "");
    EXPECT_EQ(sanitize_sidecar_id(std::string(100, 'a')), std::string(64, 'a'));
    EXPECT_EQ(sanitize_sidecar_id("中" + std::string(70, 'b')), std::string(64, 'b'));
}

TEST(FileNames, StoredFileNames) {
    struct Case {
        std::optional<std::string> offered;
        const char* ext;
        std::string expected;
    };
    const Case cases[] = {
        {"My Photo.PNG", "PNG", "My Photo.png"},
        {R"(C:\Users\a\shot:1.jpg)", "jpg", "shot_1.jpg"},
        {".env", "txt", "original.txt"},
        {"__sketch__.final.psd", ".PSD", "sketch__.final.psd"},
        {std::nullopt, "", "original.bin"},
        {"   ", " .Mp4 ", "original.mp4"},
        {"a/b/../..", "png", "original.png"},
        {"dir/re<port>|?.pdf", "pdf", "re_port.pdf"},
        {"草图 最终版.png", "png", "草图 最终版.png"},
        {std::string(100, 'x') + ".jpg", "jpg", std::string(72, 'x') + ".jpg"},
        {std::string(80, 'x') + "中" + ".jpg", "jpg", std::string(72, 'x') + ".jpg"},
        {std::string(71, 'x') + "中文.jpg", "jpg", std::string(71, 'x') + "中.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_stored_file_name(c.offered, c.ext), c.expected) << c.expected;
}

}  // namespace
}  // namespace brevonix::vault
