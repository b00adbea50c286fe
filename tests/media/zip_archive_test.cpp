#include "media/zip_archive.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "common/encoding.h"
#include "common/errors.h"
#include "media/media_fixtures.h"
#include "media/stored_zip.h"
#include "media/zip_fixture.h"

namespace brevonix::media_extended {
namespace {

using testing::TempDir;
using testing::write_zip;
using testing::zip_bytes;

std::string archive_error(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.what();
    }
    return "(no error)";
}

// A name holding a NUL cannot be written through libzip: write a placeholder and patch it.
std::string with_nul_name(const testing::ZipEntries& entries) {
    std::string bytes = zip_bytes(entries);
    for (std::size_t at = bytes.find("nul@name"); at != std::string::npos; at = bytes.find("nul@name", at + 1))
        bytes[at + 3] = '\0';
    return bytes;
}

TEST(ArchivePaths, GuardRefusesEscapes) {
    for (const std::string& bad : std::vector<std::string>{"", "/x", "\\x", "a/../b", "a\\..\\b", "..", std::string("a\0b", 3)})
        EXPECT_FALSE(is_safe_archive_path(bad)) << bad;
    for (const std::string good : {"a/./b", "a..b/c", "...", "a//b", "C:/x", "dir/"})
        EXPECT_TRUE(is_safe_archive_path(good)) << good;
}

TEST(ArchiveListing, CountsFilesAndKeeps120Entries) {
    testing::ZipEntries entries;
    for (int i = 0; i < 6000; ++i) entries.emplace_back(fmt::format("f/{:04}.txt", i), "ab");
    const auto a = parse_zip_archive_bytes(testing::stored_zip_bytes(entries));
    ASSERT_TRUE(a.preview_meta);
    EXPECT_EQ(a.preview_meta->archive_total_files, 5000u);
    EXPECT_EQ(a.page_count, 5000u);
    EXPECT_EQ(a.preview_meta->archive_uncompressed_bytes, 10'000u);
    EXPECT_EQ(a.preview_meta->archive_entries->size(), kMaxKeptArchiveEntries);
    EXPECT_EQ(a.preview_meta->archive_entries->front(), (models::PreviewArchiveEntry{"f/0000.txt", 2, false, "document"}));
    EXPECT_TRUE(a.extracted_text->starts_with("f/0000.txt\nf/0001.txt\n"));
    EXPECT_LE(a.extracted_text->size(), 65'536u);
}

TEST(ArchiveListing, LeavesOutUnsafeNamesAndMacFolders) {
    const auto a = parse_zip_archive_bytes(with_nul_name({{"/x", "1"},
                                                          {"a/../b", "2"},
                                                          {"nul@name", "3"},
                                                          {"__MACOSX/._a", "4"},
                                                          {"dir/", ""},
                                                          {"dir/ok.png", "55"}}));
    const auto& kept = *a.preview_meta->archive_entries;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], (models::PreviewArchiveEntry{"dir/", 0, true, std::nullopt}));
    EXPECT_EQ(kept[1].path, "dir/ok.png");
    EXPECT_EQ(a.preview_meta->archive_total_files, 1u);
    EXPECT_EQ(a.extracted_text, "dir/ok.png");

    const auto only_folders = parse_zip_archive_bytes(zip_bytes({{"d/", ""}, {"__MACOSX/x", "1"}}));
    EXPECT_EQ(only_folders.page_count, 0u);
    EXPECT_EQ(only_folders.extracted_text, std::nullopt);
    EXPECT_EQ(only_folders.preview_meta->archive_entries->size(), 1u);
    EXPECT_EQ(parse_zip_archive_bytes("not a zip").preview_meta, std::nullopt);
}

class ArchiveFile : public ::testing::Test {
protected:
    ArchiveFile() {
        std::string big(5u << 20, 'a');
        big.replace(kMaxArchivePreviewBytes - 1, 3, "\xE4\xB8\xAD");  // a character across the cut
        write_zip(file_, {{"notes/readme.md", "# Hi"},
                          {"pic.png", png_},
                          {"doc.pdf", "%PDF-1.4 body"},
                          {"data.csv", "a,b\n1,2\n"},
                          {"big.txt", big},
                          {"empty.txt", ""},
                          {"folder/", ""}});
    }
    TempDir dir_;
    std::filesystem::path file_ = dir_ / "a.zip";
    std::string png_ = testing::png_bytes(testing::solid_image(3, 3, {1, 2, 3}));
};

TEST_F(ArchiveFile, PreviewsByKind) {
    const auto md = read_zip_entry_preview(file_, "notes/readme.md");
    EXPECT_EQ(md.text_content, "# Hi");
    EXPECT_EQ(md.size, 4u);
    EXPECT_FALSE(md.truncated);
    const auto png = read_zip_entry_preview(file_, "pic.png");
    EXPECT_EQ(png.media_type, "image");
    EXPECT_EQ(png.data_base64, encoding::base64_encode(png_));
    EXPECT_EQ(png.text_content, std::nullopt);
    const auto pdf = read_zip_entry_preview(file_, "doc.pdf");
    EXPECT_EQ(pdf.text_content, std::nullopt);
    EXPECT_EQ(pdf.data_base64, std::nullopt);
    EXPECT_EQ(read_zip_entry_preview(file_, "data.csv").text_content, "a,b\n1,2\n");
    EXPECT_EQ(read_zip_entry_preview(file_, "empty.txt").text_content, "");

    const auto big = read_zip_entry_preview(file_, "big.txt");
    EXPECT_TRUE(big.truncated);
    EXPECT_EQ(big.size, 5u << 20);
    EXPECT_TRUE(big.text_content->ends_with("a\xEF\xBF\xBD"));
}

TEST_F(ArchiveFile, PreviewRefusals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/x", "非法的压缩包内部路径（已拦截路径穿越）"},
        {"a/../b", "非法的压缩包内部路径（已拦截路径穿越）"},
        {std::string("a\0b", 3), "非法的压缩包内部路径（已拦截路径穿越）"},
        {"PIC.png", "压缩包内未找到文件: PIC.png"},
        {"folder/", "所选条目为文件夹，无法直接预览文件内容"},
    };
    for (const auto& [path, message] : cases)
        EXPECT_EQ(archive_error([&] { read_zip_entry_preview(file_, path); }), message) << path;
    EXPECT_TRUE(archive_error([&] { read_zip_entry_preview(dir_ / "missing.zip", "x"); }).starts_with("无法打开压缩包: "));
    testing::write_file(dir_ / "plain.zip", "not a zip");
    EXPECT_TRUE(archive_error([&] { read_zip_entry_preview(dir_ / "plain.zip", "x"); })
                    .starts_with("无法读取 ZIP 压缩包结构: "));
}

std::vector<std::string> extracted(const std::filesystem::path& file, const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    extract_zip_entries(file, paths, [&](const std::string& name, std::string bytes) {
        EXPECT_FALSE(bytes.empty());
        names.push_back(name);
    });
    return names;
}

TEST_F(ArchiveFile, ExtractsQualifyingEntriesOnly) {
    EXPECT_EQ(extracted(file_, {"notes/readme.md", "folder/", "empty.txt", "missing", "../x", "pic.png", "pic.png"}),
              (std::vector<std::string>{"readme.md", "pic.png", "pic.png"}));
    std::vector<std::string> many(61, "notes/readme.md");
    EXPECT_EQ(extracted(file_, many).size(), kMaxExtractedArchivePaths);
    EXPECT_EQ(archive_error([&] { extracted(file_, {}); }), "请至少勾选一个要解包入库的文件");
    testing::write_file(dir_ / "plain.zip", "not a zip");
    EXPECT_TRUE(archive_error([&] { extracted(dir_ / "plain.zip", {"x"}); }).starts_with("无法解析 ZIP 压缩包: "));
}

TEST(ArchiveExtraction, RefusesOversizedEntriesAndLinks) {
    TempDir dir;
    const auto file = dir / "odd.zip";
    write_zip(file, {{"huge.bin", std::string(kMaxExtractedEntryBytes + 1, '\0')}, {"link", "/etc/passwd"}, {"ok.txt", "ok"}});
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_file_set_external_attributes(archive, 1, 0, ZIP_OPSYS_UNIX, (0120777u) << 16), 0);
    ASSERT_EQ(zip_close(archive), 0);
    EXPECT_EQ(extracted(file, {"huge.bin", "link", "ok.txt"}), std::vector<std::string>{"ok.txt"});
}

}  // namespace
}  // namespace brevonix::media_extended
