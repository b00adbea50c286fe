// Finding the extension folder: the writable copy of the program's resource folder, when it
// is refreshed, the repair, and opening the folder.
#include <gtest/gtest.h>

#include "common/errors.h"
#include "db/db_fixture.h"
#include "extension_hub/extension_folder.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace brevonix::extension_hub {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Sets up a scratch tree with a shipped extension folder (manifest, script and icon), a per-user
// data folder where the copy goes, and a build folder path that does not exist until a test makes
// it. The resolving tests change files or clear a place, ask for the path again, and check both
// the returned path and the files on disk. The last two tests work out the places from the
// environment and a shell, and open the folder through a recording desktop.
class ExtensionFolder : public ::testing::Test {
protected:
    ExtensionFolder() {
        fs::create_directories(source / "icons");
        write_file(source / "manifest.json", R"({"manifest_version":3,"version":"1.0.0"})");
        write_file(source / "background.js", "console.log(1);");
        write_file(source / "icons" / "16.png", "png");
        places.resource_dir = dir.path() / "resources";
        places.data_dir = dir.path() / "data";
        places.development_dir = dir.path() / "build" / "extension-dist";
    }
    std::optional<std::string> resolve() { return resolve_extension_dist_path(places); }

    testing::TempDir dir;
    // Built from dir, so dir has to stay declared above this member and the next one.
    const fs::path source = dir.path() / "resources" / "extension-dist";
    const fs::path copy = dir.path() / "data" / "browser-extension";
    ExtensionFolderPlaces places;
};

TEST_F(ExtensionFolder, CopyIsMadeThenKeptWhileManifestAndScriptSizeMatch) {
    ASSERT_EQ(resolve(), copy.string());
    EXPECT_EQ(read_file(copy / "manifest.json"), read_file(source / "manifest.json"));
    EXPECT_EQ(read_file(copy / "icons" / "16.png"), "png");

    // Same size, other content, same manifest: still current, left alone.
    write_file(copy / "background.js", "console.log(2);");
    // The source has no such file, so it survives only as long as the copy is not replaced whole.
    write_file(copy / "mine.txt", "kept");
    ASSERT_EQ(resolve(), copy.string());
    EXPECT_EQ(read_file(copy / "background.js"), "console.log(2);");

    // The repair copies over it all the same, deleting nothing.
    EXPECT_EQ(repair_extension_folder(places), copy.string());
    // A size check alone would have skipped this file: both scripts are 15 bytes long. The
    // source's text being back shows that the repair does not ask whether the copy is current.
    EXPECT_EQ(read_file(copy / "background.js"), "console.log(1);");
    EXPECT_TRUE(fs::exists(copy / "mine.txt"));
}

TEST_F(ExtensionFolder, StaleCopyIsReplacedWhole) {
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"new manifest", [&] { write_file(source / "manifest.json", R"({"manifest_version":3,"version":"1.0.1"})"); }},
        {"script of another size", [&] { write_file(copy / "background.js", "console.log(10);"); }},
        {"copy lost its manifest", [&] { fs::remove(copy / "manifest.json"); }},
    };
    // The cases share one tree and run in order, each starting from a copy the resolver has just
    // found or made current. The source keeps version 1.0.1 after the first case, so the later
    // ones compare against that. In the second case the copy's script has 16 bytes against 15 in
    // the source.
    for (const auto& c : cases) {
        ASSERT_EQ(resolve(), copy.string()) << c.what;
        write_file(copy / "leftover.js", "old");
        c.change();
        ASSERT_EQ(resolve(), copy.string()) << c.what;
        EXPECT_EQ(read_file(copy / "manifest.json"), read_file(source / "manifest.json")) << c.what;
        EXPECT_EQ(read_file(copy / "background.js"), read_file(source / "background.js")) << c.what;
        // Unlike the repair, a refresh also removes what the source does not have.
        EXPECT_FALSE(fs::exists(copy / "leftover.js")) << c.what;
    }
}

TEST_F(ExtensionFolder, FallsBackWhenNoCopyCanBeKept) {
    // No per-user folder: the resource folder itself.
    auto no_data = places;
    // Works on a copy of the places, so the later steps still have the fixture's data folder.
    no_data.data_dir.reset();
    EXPECT_EQ(resolve_extension_dist_path(no_data), source.string());

    // The per-user folder is a file, so no copy can be made there.
    write_file(dir.path() / "blocked", "");
    auto blocked = places;
    blocked.data_dir = dir.path() / "blocked";
    EXPECT_EQ(resolve_extension_dist_path(blocked), source.string());

    // No resource manifest (or no resource folder at all): the build tree's folder, else none.
    fs::remove(source / "manifest.json");
    // The data folder is usable again here, but without a resource manifest there is nothing to
    // copy, and the build folder has not been made yet.
    EXPECT_EQ(resolve(), std::nullopt);
    fs::create_directories(*places.development_dir);
    write_file(*places.development_dir / "manifest.json", "{}");
    EXPECT_EQ(resolve(), places.development_dir->string());
    places.resource_dir.reset();
    EXPECT_EQ(resolve(), places.development_dir->string());
    // The build folder is handed out as it is, never copied into the data folder.
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(ExtensionFolder, PlacesFollowTheHomeOverrideAndTheShell) {
    testing::RecordingShell shell;
    shell.resources = dir.path() / "resources";
    {
        testing::ScopedEnv over("BREVONIX_HOME", (dir.path() / "studio-home").string());
        const auto p = extension_folder_places(&shell);
        EXPECT_EQ(p.resource_dir, shell.resources);
        // The override is itself the data folder: the copy lands directly beneath it.
        EXPECT_EQ(resolve_extension_dist_path(p), (dir.path() / "studio-home" / "browser-extension").string());
        EXPECT_FALSE(extension_folder_places(nullptr).resource_dir);
    }
    // With the override and both home variables unset, no per-user folder can be worked out, so
    // the resolver returns the resource folder.
    testing::ScopedEnv over("BREVONIX_HOME", std::nullopt);
    testing::ScopedEnv home("HOME", std::nullopt);
    testing::ScopedEnv data_home("XDG_DATA_HOME", std::nullopt);
    const auto p = extension_folder_places(&shell);
    EXPECT_FALSE(p.data_dir);
    EXPECT_EQ(resolve_extension_dist_path(p), source.string());
}

TEST_F(ExtensionFolder, OpeningUsesTheHeldFolderElseTheBuildTreeOnly) {
    testing::RecordingDesktop desktop;
    // Nothing has made the copy on disk in this test; the held path goes to the desktop as given.
    EXPECT_EQ(open_extension_folder(copy, places, desktop), copy);
    EXPECT_EQ(desktop.calls.back(), std::make_pair(std::string("open_path"), copy.string()));

    // Nothing held and no build-tree folder: the build hint, though a resource folder exists.
    places.resource_dir.reset();
    try {
        open_extension_folder(std::nullopt, places, desktop);
        ADD_FAILURE() << "opened without a folder";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), missing_extension_folder_message());
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the path after it open.
        EXPECT_EQ(std::string(e.what()).rfind("未找到扩展构建目录，请先运行 cmake --build /", 0), 0u) << e.what();
    }
    // Still the one call from above: the missing folder was noticed before the desktop was asked.
    EXPECT_EQ(desktop.calls.size(), 1u);

    desktop.fail = true;
    try {
        open_extension_folder(copy, places, desktop);
        ADD_FAILURE() << "a refused open was reported as done";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open the file manager: no handler");
    }
}

}  // namespace
}  // namespace brevonix::extension_hub
