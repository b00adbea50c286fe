// Mirroring tags onto a file's `user.xdg.tags` attribute, on the build's own file system.
#include "platform/file_tags.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "support/temp_dir.h"

namespace brevonix::perf_cache {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> tags_attribute(const fs::path& file) {
    char buf[4096];
    const ssize_t n = ::getxattr(file.c_str(), "user.xdg.tags", buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

class FileTagSync : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(file, "x");
        if (::setxattr(file.c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no user attributes here";
    }
    testing::TempDir dir;
    fs::path file = dir.path() / "a.png";
};

TEST_F(FileTagSync, WritesTheFirstTwentyTrimmedNames) {
    std::vector<std::string> tags = {"  猫 ", "", "   ", "say \"hi\"", "dup", "dup"};
    for (int i = 0; i < 17; ++i) tags.push_back("t" + std::to_string(i));  // 21 non-blank in all
    ASSERT_EQ(sync_macos_finder_tags(file, tags), std::nullopt);
    const auto value = tags_attribute(file);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "猫,say \"hi\",dup,dup,t0,t1,t2,t3,t4,t5,t6,t7,t8,t9,t10,t11,t12,t13,t14,t15");
}

TEST_F(FileTagSync, NoNamesLeftRemovesTheAttribute) {
    ASSERT_EQ(sync_macos_finder_tags(file, {"a"}), std::nullopt);
    ASSERT_TRUE(tags_attribute(file));
    EXPECT_EQ(sync_macos_finder_tags(file, {" ", ""}), std::nullopt);
    EXPECT_EQ(tags_attribute(file), std::nullopt);
    EXPECT_EQ(sync_macos_finder_tags(file, {}), std::nullopt);  // already gone: still fine
}

TEST_F(FileTagSync, AMissingFileSucceedsUntouched) {
    const fs::path missing = dir.path() / "gone.png";
    EXPECT_EQ(sync_macos_finder_tags(missing, {"a"}), std::nullopt);
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace brevonix::perf_cache
