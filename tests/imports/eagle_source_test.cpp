#include "imports/eagle_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "common/errors.h"
#include "imports/eagle_library_fixture.h"

namespace brevonix::eagle_import {
namespace {

namespace fs = std::filesystem;
using testing::RawZipEntry;

std::string resolve_error(const std::string& path, const EaglepackLimits& limits = {}) {
    try {
        (void)resolve_eagle_source(path, limits);
    } catch (const AppError& e) {
        return e.what();
    }
    return "<resolved>";
}

// The folders this process's packages were unpacked into and left behind.
std::size_t unpacked_left() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().native().starts_with("brevonix-eaglepack-")) ++n;
    return n;
}

class EagleSource : public ::testing::Test {
protected:
    // Unpacked packages go to a temporary folder of this test's own, so that the count of
    // those left behind does not see the other test programs running beside it.
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
        fs::create_directories(tmp / "unpack");
        ::setenv("TMPDIR", (tmp / "unpack").c_str(), 1);
    }
    void TearDown() override {
        if (saved_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    fs::path package(const std::string& name, const std::vector<RawZipEntry>& entries) {
        const fs::path p = tmp / name;
        testing::write_file(p, testing::raw_zip(entries));
        return p;
    }
    testing::TempDir tmp;
    std::optional<std::string> saved_tmpdir_;
};

TEST_F(EagleSource, FoldersParentsAndNames) {
    testing::EagleLibraryWriter lib(tmp / "Work.library.library");
    const auto direct = resolve_eagle_source(lib.root().string());
    EXPECT_EQ(direct.library_name, "Work");
    EXPECT_EQ(direct.source_kind, "library");
    EXPECT_EQ(direct.images_dir, lib.root() / "images");
    EXPECT_FALSE(direct.temp_dir);

    // A parent holding one library resolves to it; two side by side are refused.
    const auto via_parent = resolve_eagle_source(tmp.path().string());
    EXPECT_EQ(via_parent.library_path, lib.root().string());
    testing::EagleLibraryWriter other(tmp / "Other.Library");
    EXPECT_EQ(resolve_error(tmp.path().string()),
              "未识别到有效的 Eagle 资源库（请选择包含 metadata.json 和 images/ 的 .library 目录，或 .eaglepack 资源包）");
    EXPECT_EQ(resolve_eagle_source(other.root().string()).library_name, "Other.Library");
    testing::EagleLibraryWriter bare(tmp / ".library");
    EXPECT_EQ(resolve_eagle_source(bare.root().string()).library_name, "Eagle Library");

    EXPECT_EQ(resolve_error((tmp / "nope").string()), "所选路径不存在：" + (tmp / "nope").string());
    testing::write_file(tmp / "photos.rar", "x");
    EXPECT_EQ(resolve_error((tmp / "photos.rar").string()), "仅支持选择 Eagle .library 文件夹或 .eaglepack 资源包文件");
    testing::write_file(tmp / "broken.zip", "not a zip");
    EXPECT_TRUE(resolve_error((tmp / "broken.zip").string()).starts_with("无法解析 .eaglepack 压缩包："));
}

TEST_F(EagleSource, PackagesUnpackSafely) {
    const auto before = unpacked_left();
    {
        const auto s = resolve_eagle_source(
            package("Photos.EAGLEPACK", {{"images/", ""}, {"images/A.info/metadata.json", R"({"id":"A"})"},
                                         {"./images/A.info/a.png", "png"}, {"pack.json", R"({"folders":[{"id":"f","name":"F"}]})"},
                                         {"metadata.json", "{"}})
                .string());
        EXPECT_EQ(s.library_name, "Photos");
        EXPECT_EQ(s.source_kind, "eaglepack");
        EXPECT_EQ(testing::read_file(s.images_dir / "A.info" / "a.png"), "png");
        EXPECT_EQ(s.metadata_path->filename(), "pack.json");  // pack.json wins over metadata.json
        EXPECT_EQ(read_root_metadata(s).folders.size(), 1u);
        EXPECT_EQ(unpacked_left(), before + 1);
    }
    EXPECT_EQ(unpacked_left(), before);
    {
        const auto flat = resolve_eagle_source(package("photos.Zip", {{"B.info/metadata.json", "{}"}}).string());
        EXPECT_FALSE(flat.metadata_path);  // no root file: empty root metadata
        EXPECT_TRUE(read_root_metadata(flat).folders.empty());
        EXPECT_EQ(flat.images_dir, fs::canonical(flat.temp_dir->path()));
        EXPECT_EQ(flat.library_name, "photos");
    }

    const std::pair<const char*, const char*> refused[] = {
        {"../x", "安全拦截：.eaglepack 包含非法路径穿越条目（../x）"},
        {"/etc/x", "安全拦截：.eaglepack 包含非法路径穿越条目（/etc/x）"},
        {"a/../b", "安全拦截：.eaglepack 包含非法路径组件（a/../b）"},
    };
    for (const auto& [name, message] : refused)
        EXPECT_EQ(resolve_error(package("bad.eaglepack", {{"ok.txt", "1"}, {name, "x"}}).string()), message);
    EXPECT_FALSE(fs::exists(tmp / "x"));
    EXPECT_EQ(unpacked_left(), before);

    // A root metadata file that does not parse names its line and column.
    const auto bad_root = resolve_eagle_source(package("r.eaglepack", {{"metadata.json", "{\n\"folders\": [}"}}).string());
    try {
        (void)read_root_metadata(bad_root);
        ADD_FAILURE() << "read";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "解析 Eagle 根元数据失败: expected value at line 2 column 13");
    }
}

TEST_F(EagleSource, EntryAndSizeLimits) {
    const auto before = unpacked_left();
    const EaglepackLimits small{50'000, 100};
    // Declared sizes: exactly the limit passes, one byte more is refused before the file is made.
    EXPECT_EQ(resolve_error(package("s.eaglepack", {{"a", std::string(60, 'a')}, {"b", std::string(40, 'b')}}).string(), small),
              "<resolved>");
    EXPECT_EQ(resolve_error(package("s.eaglepack", {{"a", std::string(60, 'a')}, {"b", std::string(41, 'b')}}).string(), small),
              "安全拦截：.eaglepack 解压体积超过 4 GiB 上限");
    // A declared size that lies low does not let more through.
    const std::string lying = resolve_error(
        package("l.eaglepack", {{"a", std::string(80, 'a'), 1}, {"b", std::string(80, 'b'), 1}}).string(), small);
    // (the ZIP reader itself refuses the entry whose data outgrows its declared size)
    EXPECT_EQ(lying, "读取 .eaglepack 条目失败：Zip archive inconsistent");
    EXPECT_EQ(unpacked_left(), before);

    std::vector<RawZipEntry> many(50'000, RawZipEntry{"d/", ""});
    EXPECT_EQ(resolve_error(package("many.eaglepack", many).string()), "<resolved>");
    many.push_back({"d/", ""});
    EXPECT_EQ(resolve_error(package("many.eaglepack", many).string()), ".eaglepack 条目数超过安全上限（50000）");
    EXPECT_EQ(unpacked_left(), before);
}

}  // namespace
}  // namespace brevonix::eagle_import
