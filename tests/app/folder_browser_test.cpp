/*
 * Checks the folder listing that backs the file browser: entries, breadcrumbs, preview links,
 * shortcuts and error texts. Real files are laid out in a temporary folder,
 * list_local_directory_entries is called on it, and the returned listing is compared field by
 * field. The arguments that vary between calls are the hidden-files switch, the optional vault,
 * and the port and key that go into preview links. The shortcuts test also changes HOME and
 * XDG_CONFIG_HOME for the whole process, so its one listing call has to fall between setting and
 * restoring them.
 */
#include "app/folder_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>

#include "common/errors.h"
#include "support/temp_dir.h"

namespace brevonix::app {
namespace {

namespace fs = std::filesystem;

// Sets access and modification time to the same whole second, so that sorting by time does not
// depend on how fast the test runs.
void touch(const fs::path& p, std::int64_t seconds) {
    testing::write_file(p, "x");
    struct utimbuf t {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    ::utime(p.c_str(), &t);
}

TEST(FolderBrowser, ListsFoldersAndFilesWithTheirFacts) {
    testing::TempDir dir;
    // The listing is compared with this path as text, and the temporary folder may itself be
    // reached through a link, so links are resolved first.
    fs::path d = fs::canonical(dir.path());
    touch(d / "b.PNG", 2000);
    // Same time as b.PNG on purpose: the tie has to be settled by name.
    touch(d / "a.txt", 2000);
    touch(d / "newest.mp4", 3000);
    touch(d / ".hidden", 1000);
    // Expected in neither list below, unlike pack.zip, which is a folder with an extension and
    // stays a folder.
    fs::create_directory(d / "Tool.APP");
    fs::create_directory(d / "pack.zip");
    fs::create_directory(d / "Zeta");
    fs::create_directory(d / "alpha");
    fs::create_symlink(d / "a.txt", d / "link.txt");

    auto l = list_local_directory_entries(d.string(), false, std::nullopt, 47831, "k/ey");
    EXPECT_EQ(l.current_path, d.string());
    EXPECT_EQ(l.parent_path, d.parent_path().string());
    EXPECT_EQ(l.breadcrumbs.front(), (std::vector<std::string>{"/", "/"}));
    EXPECT_EQ(l.breadcrumbs.back()[1], d.string());

    std::vector<std::string> folders, files;
    for (const auto& f : l.folders) folders.push_back(f.name);
    for (const auto& f : l.files) files.push_back(f.name);
    // The order ignores case: comparing bytes would put "Zeta" before "alpha".
    EXPECT_EQ(folders, (std::vector<std::string>{"alpha", "pack.zip", "Zeta"}));
    // Newest first, then by name: 3000 s, then a.txt before b.PNG at 2000 s. The link to a.txt and
    // the hidden file are left out, hence a total of 3.
    EXPECT_EQ(files, (std::vector<std::string>{"newest.mp4", "a.txt", "b.PNG"}));
    EXPECT_EQ(l.total_files, 3u);
    EXPECT_EQ(l.folders[1].ext, "zip");
    EXPECT_EQ(l.folders[1].media_type, "folder");

    const LocalFsEntry& png = l.files[2];
    EXPECT_EQ(png.ext, "png");
    EXPECT_TRUE(png.previewable);
    // 2000 seconds are reported as 2000 × 1000 milliseconds.
    EXPECT_EQ(png.modified_ms, 2'000'000);
    // The temporary path holds only letters, digits, "-" and "/": every slash is escaped.
    std::string encoded;
    for (char c : png.path) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    EXPECT_EQ(*png.preview_url, "http://127.0.0.1:47831/v1/fs/preview?path=" + encoded + "&k=k%2Fey&max_edge=560");
    EXPECT_FALSE(l.files[1].previewable);  // text
    EXPECT_TRUE(l.files[0].previewable);   // video

    // Showing hidden files adds .hidden to the three above. Port 0 means there is no server to
    // link to, so even the picture gets no preview link.
    auto hidden = list_local_directory_entries(d.string(), true, std::nullopt, 0, "key");
    EXPECT_EQ(hidden.total_files, 4u);
    for (const auto& f : hidden.files) EXPECT_FALSE(f.preview_url.has_value());
}

TEST(FolderBrowser, RootShortcutsAndErrors) {
    auto root = list_local_directory_entries("/", false, std::nullopt, 1, "k");
    EXPECT_FALSE(root.parent_path.has_value());
    ASSERT_EQ(root.breadcrumbs.size(), 1u);
    EXPECT_EQ(root.breadcrumbs[0], (std::vector<std::string>{"/", "/"}));

    testing::TempDir dir;
    // A vault passed by the caller comes first among the shortcuts.
    auto with_vault = list_local_directory_entries("/", false, dir.path(), 1, "k");
    ASSERT_FALSE(with_vault.shortcuts.empty());
    EXPECT_EQ(with_vault.shortcuts[0].id, "vault");
    EXPECT_EQ(with_vault.shortcuts[0].label, "当前资产库");

    try {
        list_local_directory_entries((dir / "missing").string(), false, std::nullopt, 1, "k");
        // Reached only when the call above did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "无法访问目录（" + (dir / "missing").string() + "）：No such file or directory (os error 2)");
    }
    testing::write_file(dir / "file.txt", "x");
    try {
        list_local_directory_entries((dir / "file.txt").string(), false, std::nullopt, 1, "k");
        ADD_FAILURE();
    } catch (const AppError& e) {
        // This message names the resolved path, while the one for a missing folder repeats the
        // path as it was given.
        EXPECT_EQ(std::string(e.what()), "路径不是文件夹：" + fs::canonical(dir / "file.txt").string());
    }
}

// The shortcuts follow the desktop's own names for its folders, as a localised system sets them.
TEST(FolderBrowser, ShortcutsFollowTheUserDirsOfTheDesktop) {
    testing::TempDir dir;
    const fs::path home = fs::canonical(dir.path());
    for (const char* sub : {"桌面", "Downloads", "Documents", "Pictures", "Elsewhere", ".config"})
        fs::create_directories(home / sub);
    // One line for each case: a path under $HOME, an absolute path, the home folder itself, and an
    // unquoted relative path, which yields no shortcut. Downloads has no line and falls back to
    // its usual name.
    testing::write_file(home / ".config" / "user-dirs.dirs",
                        "# written by xdg-user-dirs-update\n"
                        "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                        "XDG_DOCUMENTS_DIR=\"" + (home / "Elsewhere").string() + "\"\n"
                        "XDG_PICTURES_DIR=\"$HOME/\"\n"
                        "XDG_MUSIC_DIR=relative/ignored\n");
    const char* old_home = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string kept_home = old_home ? old_home : "";
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const std::string kept_config = old_config ? old_config : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    auto listing = list_local_directory_entries(home.string(), false, std::nullopt, 1, "k");
    if (old_home) ::setenv("HOME", kept_home.c_str(), 1);
    if (old_config) ::setenv("XDG_CONFIG_HOME", kept_config.c_str(), 1);

    std::vector<std::vector<std::string>> shortcuts;
    for (const auto& s : listing.shortcuts) shortcuts.push_back({s.id, s.label, s.path});
    EXPECT_EQ(shortcuts, (std::vector<std::vector<std::string>>{
                             {"desktop", "桌面", (home / "桌面").string()},
                             {"downloads", "下载", (home / "Downloads").string()},
                             // Set to the home folder: switched off, so the usual name stands.
                             {"pictures", "图片", (home / "Pictures").string()},
                             {"documents", "文档", (home / "Elsewhere").string()},
                             {"home", "个人目录", home.string()},
                         }));
}

}  // namespace
}  // namespace brevonix::app
