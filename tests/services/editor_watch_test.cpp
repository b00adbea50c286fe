// Which files of a watched folder can be an editor's save.
#include "services/editor_watch.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace brevonix::editors {
namespace {

TEST(EditorSaveKind, NamesAndExtensions) {
    const struct {
        const char* name;
        SaveKind kind;
    } cases[] = {
        {"a_working.png", SaveKind::Flat},  {"a.JPG", SaveKind::Flat},     {"a.jpeg", SaveKind::Flat},
        {"a.webp", SaveKind::Flat},         {"cat.psd", SaveKind::Layered}, {"cat.PSB", SaveKind::Layered},
        {".a.png", SaveKind::None},         {"~$a.png", SaveKind::None},    {"a.png.tmp", SaveKind::None},
        {"a.TMP", SaveKind::None},          {"a.gif", SaveKind::None},      {"png", SaveKind::None},
        {"a.png.part", SaveKind::None},     {"~a.png", SaveKind::Flat},
    };
    for (const auto& c : cases) EXPECT_EQ(save_kind_of(std::filesystem::path("/w") / c.name), c.kind) << c.name;
}

TEST(EditorFolderHashes, RegularFilesOnly) {
    testing::TempDir dir;
    testing::write_file(dir / "a.png", "abc");
    std::filesystem::create_directory(dir / "sub");
    const auto hashes = hash_folder_files(dir.path());
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes.at(dir / "a.png"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(hash_folder_files(dir / "missing").empty());
}

}  // namespace
}  // namespace brevonix::editors
