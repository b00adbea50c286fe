// Recognising and reading a chat export: its three forms, the order of split documents, the
// folders and entries passed over, a link cycle, and the keys under which images are found.
#include "imports/chatgpt_export_source.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "chat_export_fixture.h"
#include "common/errors.h"

namespace brevonix::chatgpt_export {
namespace {

namespace fs = std::filesystem;
using testing::json;

// Runs f and gives back the message of what it threw, so a test can compare texts directly. A call
// that returns normally gives "no error", which shows up as a readable mismatch where a failure
// was expected.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// The ids of the conversations the source hands out, in order, and its locator.
std::pair<std::vector<std::string>, FileLocatorIndex> load(const fs::path& path) {
    std::vector<std::string> ids;
    // An element without an id is kept as its JSON text, so a bare number handed out by the source
    // shows up among the ids as "42" and does not vanish.
    auto index = load_export_conversations_and_index(detect_archive_source(path.string()), [&](const json& c) {
        ids.push_back(c.is_object() && c.contains("id") ? c["id"].get<std::string>() : c.dump());
    });
    return {ids, std::move(index)};
}

// Text of one conversations document: doc({"c1", "c2"}) gives [{"id":"c1"},{"id":"c2"}].
std::string doc(std::initializer_list<std::string> ids) {
    json a = json::array();
    // The double braces make an object with one key; a single pair would be stored as the array
    // ["id","c1"].
    for (const auto& id : ids) a.push_back({{"id", id}});
    return a.dump();
}

TEST(ChatExportSource, FormsAreToldByTheFileSystemAndTheExtension) {
    testing::TempDir tmp;
    // A folder that carries the zip extension: what the file system says must win over the name.
    fs::create_directories(tmp / "x.zip");
    testing::write_file(tmp / "Conversations.JSON", "[]");
    // An empty file is enough to be told as a zip, so detection rests on the name and a damaged
    // archive is reported later, on loading.
    testing::write_file(tmp / "export.ZIP", "");
    testing::write_file(tmp / "notes.txt", "");
    EXPECT_EQ(detect_archive_source((tmp / "x.zip").string()).source_kind(), "directory");
    const auto json_source = detect_archive_source((tmp / "Conversations.JSON").string());
    EXPECT_EQ(json_source.source_kind(), "json");
    // A lone conversations file takes its parent as the folder, since its images are looked for
    // there.
    EXPECT_EQ(json_source.folder, tmp.path());
    EXPECT_EQ(detect_archive_source((tmp / "export.ZIP").string()).source_kind(), "zip");
    EXPECT_EQ(error_of([&] { detect_archive_source((tmp / "notes.txt").string()); }),
              "请选择 ChatGPT 官方导出包（.zip）、解压后的文件夹或 conversations.json");
    // "gone" has no extension either, yet the message is about a missing path: existence is
    // checked before the form.
    EXPECT_EQ(error_of([&] { detect_archive_source((tmp / "gone").string()); }), "导出路径不存在：" + (tmp / "gone").string());
}

TEST(ChatExportSource, ConversationsDocumentNames) {
    // The last part of the path decides, in any letter case. After "conversations" there must come
    // either ".json" or a dash, and nothing is required between that dash and ".json".
    const std::pair<const char*, bool> cases[] = {
        {"a/conversations.json", true}, {"Conversations.JSON", true}, {"conversations-000.json", true},
        {"conversations-.json", true},  {"conversations.json.bak", false}, {"my-conversations.json", false},
        {"conversations_1.json", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_conversations_json_name(name), expected) << name;
}

TEST(ChatExportSource, SplitDocumentsReadInNameOrderFromAZip) {
    testing::TempDir tmp;
    const fs::path zip = tmp / "export.zip";
    // The second part is written first, so reading in archive order would give c3 before c1. The
    // __MACOSX entry has a matching file name and must still be left out.
    testing::write_zip(zip, {{"conversations-001.json", doc({"c3", "c4"})},
                             {"conversations-000.json", doc({"c1", "c2"})},
                             {"__MACOSX/conversations-002.json", doc({"mac"})},
                             {"dalle-generations/file-AbCdEf1234-x.png", "png"}});
    auto [ids, index] = load(zip);
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
    // The key is asked for in lower case, but the answer keeps the entry's own spelling, which is
    // needed to open it in the archive.
    EXPECT_EQ(index.resolve("file-abcdef1234"), "dalle-generations/file-AbCdEf1234-x.png");

    // An object document is one conversation; a scalar one gives nothing.
    testing::write_zip(zip, {{"conversations.json", R"({"id":"only"})"}, {"conversations-9.json", "42"}});
    // The dash sorts before the dot, so conversations-9.json is read before conversations.json.
    // The scalar reaches the callback and load writes it as "42".
    EXPECT_EQ(load(zip).first, (std::vector<std::string>{"42", "only"}));
}

TEST(ChatExportSource, LoadFailuresNameTheDocument) {
    testing::TempDir tmp;
    const fs::path zip = tmp / "export.zip";
    // The one conversations document lies under __MACOSX, so the archive counts as having none.
    testing::write_zip(zip, {{"__MACOSX/conversations.json", "[]"}, {"a.png", "x"}});
    EXPECT_EQ(error_of([&] { load(zip); }), "该 ZIP 中未找到 conversations.json，请确认是 ChatGPT 官方数据导出包");
    testing::write_zip(zip, {{"conversations.json", "[{\"id\":\"a\"},\n{\"id\":}]"}});
    // rfind with position 0 asks whether the text starts so; the parser's own wording after it is
    // left open.
    EXPECT_EQ(error_of([&] { load(zip); }).rfind("解析 conversations.json JSON 失败：parse error at line 2, column 7", 0), 0u)
        << error_of([&] { load(zip); });
    // The byte 0xFF cannot occur in UTF-8, so this fails with the decoding message and not with
    // the parsing one.
    testing::write_zip(zip, {{"conversations.json", "[\"\xff\"]"}});
    EXPECT_EQ(error_of([&] { load(zip); }).rfind("解码 conversations.json 失败：", 0), 0u);
    testing::write_file(zip, "not a zip at all");
    EXPECT_EQ(error_of([&] { load(zip); }).rfind("无法解析 ZIP 归档（请确认下载完整）：", 0), 0u);

    fs::create_directories(tmp / "empty");
    EXPECT_EQ(error_of([&] { load(tmp / "empty"); }), "该文件夹中未找到 conversations.json");
    testing::write_file(tmp / "bad.json", "[1,");
    EXPECT_EQ(error_of([&] { load(tmp / "bad.json"); }).rfind("解析 JSON 失败：parse error at line 1", 0), 0u);
    // Nesting past the reader's depth is refused, with its place.
    testing::write_file(tmp / "deep.json", std::string(600, '[') + std::string(600, ']'));
    EXPECT_NE(error_of([&] { load(tmp / "deep.json"); }).find("nesting deeper than 512 levels"), std::string::npos);
}

TEST(ChatExportSource, FolderWalkSkipsHiddenAndMacFoldersAndEndsALinkCycle) {
    testing::TempDir tmp;
    const fs::path root = tmp / "export";
    testing::write_tree(root, {{"conversations.json", doc({"c1"})},
                               {".git/file-gitgitgit1.png", "x"},
                               {"__MACOSX/file-macmacmac1.png", "x"},
                               {"__MACOSX2/file-mac2mac21.png", "x"},
                               {".hidden-file-hidden001.png", "x"},
                               {"user-abc/file-useruser1-a.png", "x"},
                               {"conv-1/sub/file-deepdeep1.jpg", "x"}});
    // This link leads back to the root from inside it, so a walk that follows links must remember
    // where it has been.
    fs::create_directory_symlink(root, root / "conv-1" / "sub" / "loop");
    fs::create_directory_symlink(root / "user-abc", root / "again");
    auto [ids, index] = load(root);
    EXPECT_EQ(ids, std::vector<std::string>{"c1"});
    // The four are mac2mac21, hidden001, useruser1 and deepdeep1. The user-abc file can be reached
    // by its folder and by the link "again", yet counts once.
    EXPECT_EQ(index.size(), 4u);
    EXPECT_FALSE(index.resolve("file-gitgitgit1"));
    EXPECT_FALSE(index.resolve("file-macmacmac1"));
    // __MACOSX is compared as a whole folder name, not as a prefix, so __MACOSX2 is walked.
    EXPECT_EQ(index.resolve("file-mac2mac21"), (root / "__MACOSX2/file-mac2mac21.png").string());
    // The leading dot rules out folders such as .git, not files.
    EXPECT_EQ(index.resolve("file-hidden001"), (root / ".hidden-file-hidden001.png").string());
    EXPECT_TRUE(index.resolve("file-deepdeep1"));
    // The conversations file alone takes its images from its folder.
    auto [alone, beside] = load(root / "conversations.json");
    EXPECT_EQ(alone, std::vector<std::string>{"c1"});
    EXPECT_EQ(beside.size(), 4u);
}

TEST(ChatExportLocator, KeysOfAFileNameAndFirstClaimantWins) {
    // Two keys come from one name: the id, which ends at the next dash, and the whole text up to
    // the dot.
    EXPECT_EQ(extract_file_ids_from_filename("file-abcdef123-photo.png"),
              (std::vector<std::string>{"file-abcdef123", "file-abcdef123-photo"}));
    // With the underscore form the id ends at the dash, and the longer text up to the dot is not a
    // key.
    EXPECT_EQ(extract_file_ids_from_filename("file_000000008a1c-4b2e.webp"), std::vector<std::string>{"file_000000008a1c"});
    EXPECT_TRUE(extract_file_ids_from_filename("file_abcd.png").empty());
    // A run after "file-" too short for an id still gives the text up to the dot.
    EXPECT_EQ(extract_file_ids_from_filename("x-file-1234567.png"), std::vector<std::string>{"file-1234567"});

    FileLocatorIndex index;
    index.insert_entry("assets/File-AbCdEf123-photo.PNG");
    index.insert_entry("file_000000008a1c-4b2e.webp");
    index.insert_entry("other/file-abcdef123-photo.jpg");  // claims nothing the first one holds
    index.insert_entry("photo.heic");
    for (const char* key : {"file-abcdef123-photo.png", "file-abcdef123-photo", "FILE-ABCDEF123"})
        EXPECT_EQ(index.resolve(key), "assets/File-AbCdEf123-photo.PNG") << key;
    EXPECT_EQ(index.resolve("file_000000008a1c"), "file_000000008a1c-4b2e.webp");
    // The shared keys stay with the first file, but the full name with .jpg was still free, so
    // this file can be found by that.
    EXPECT_EQ(index.resolve("file-abcdef123-photo.jpg"), "other/file-abcdef123-photo.jpg");
    EXPECT_FALSE(index.resolve("photo.heic"));
    EXPECT_FALSE(index.resolve("file-nothere"));
    // The size counts files and not keys; photo.heic, which has no file id in its name, is not
    // among them.
    EXPECT_EQ(index.size(), 3u);

    // No key matches: the first file whose name contains it.
    FileLocatorIndex other;
    other.insert_entry("x/photo-1.png");
    other.insert_entry("prefix-file-abc-1.jpg");
    other.insert_entry("prefix-file-abc-2.jpg");
    // Both prefix files contain the text, whatever its letter case; the one inserted first is
    // taken.
    EXPECT_EQ(other.resolve("FILE-ABC"), "prefix-file-abc-1.jpg");
}

// An extension that is not known, such as .bin, falls back to image/png, so a caller gets a type
// in that case too.
TEST(ChatExportLocator, MimeFromName) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.WEBP", "image/webp"}, {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"},
        {"a.gif", "image/gif"},   {"a.png", "image/png"},  {"a.bin", "image/png"},
    };
    for (const auto& [name, mime] : cases) EXPECT_EQ(guess_mime_from_name(name), mime) << name;
}

TEST(ChatExportImages, ReadFromTheArchiveOrTheDiskWithinTheLimit) {
    testing::TempDir tmp;
    const fs::path zip = tmp / "export.zip";
    testing::write_zip(zip, {{"conversations.json", "[]"}, {"a/file-x.png", "bytes"}});
    ExportImageReader from_zip(detect_archive_source(zip.string()));
    EXPECT_EQ(from_zip.read("a/file-x.png"), "bytes");
    // Entry names are matched with their letter case, unlike locator keys, so a path should be
    // passed on just as resolve gave it.
    EXPECT_FALSE(from_zip.read("A/file-x.png"));
    testing::write_file(tmp / "f.png", "disk");
    ExportImageReader from_disk(detect_archive_source(tmp.path().string()));
    EXPECT_EQ(from_disk.read((tmp / "f.png").string()), "disk");
    EXPECT_FALSE(from_disk.read((tmp / "gone.png").string()));
    // Opening a FIFO for reading normally blocks until a writer comes, which would hang the
    // import.
    ASSERT_EQ(::mkfifo((tmp / "fifo.png").c_str(), 0600), 0);
    EXPECT_FALSE(from_disk.read((tmp / "fifo.png").string()));  // refused at once, never waited on
    // An entry whose bytes were damaged after it was written fails its checksum: not read.
    {
        const std::string content(4096, 'k');
        int error = 0;
        zip_t* archive = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        // The source refers to content without copying it, and libzip reads it at zip_close, so
        // content must live until then.
        const zip_int64_t at = zip_file_add(archive, "file-damaged1.png", zip_source_buffer(archive, content.data(), content.size(), 0), 0);
        ASSERT_GE(at, 0);
        // Stored without compression, the run of k stands in the file as it is, so it can be found
        // and changed below.
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
        std::string bytes = testing::read_file(zip);
        // One byte is changed in place and the length stays the same, so the archive still opens
        // and just the checksum disagrees.
        bytes[bytes.find(content) + 100] = 'X';
        testing::write_file(zip, bytes);
        ExportImageReader damaged(detect_archive_source(zip.string()));
        EXPECT_FALSE(damaged.read("file-damaged1.png"));
    }
    testing::write_file(zip, "garbage");
    // The archive is opened in the constructor, so a broken one is reported there and not at the
    // first read.
    EXPECT_EQ(error_of([&] { ExportImageReader again(detect_archive_source(zip.string())); }).rfind("无法解析 ZIP：", 0), 0u);
}

}  // namespace
}  // namespace brevonix::chatgpt_export
