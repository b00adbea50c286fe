// Finding image editors from desktop entries and PATH, and starting only what was found.
#include "services/editors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/browser_apps.h"
#include "support/temp_dir.h"

namespace brevonix::editors {
namespace {

namespace fs = std::filesystem;

class EditorDetection : public ::testing::Test {
protected:
    EditorDetection() {
        fs::create_directories(apps);
        fs::create_directories(user_apps);
        fs::create_directories(bin);
        roots.application_dirs = {user_apps, apps};
        roots.program_dirs = {bin};
    }
    fs::path program(const std::string& name) {
        const fs::path p = bin / name;
        testing::write_file(p, "#!/bin/sh\n");
        ::chmod(p.c_str(), 0755);
        return p;
    }
    void entry(const fs::path& dir, const std::string& id, const std::string& body) {
        testing::write_file(dir / (id + ".desktop"), "[Desktop Entry]\nType=Application\n" + body);
    }

    testing::TempDir tmp;
    fs::path apps = tmp.path() / "share/applications";
    fs::path user_apps = tmp.path() / "home/applications";
    fs::path bin = tmp.path() / "bin";
    platform::BrowserSearchRoots roots;
};

TEST_F(EditorDetection, EditorsByEntryThenCommandLineThenDefaultAndWeb) {
    const fs::path krita = program("krita");
    const fs::path gimp = program("gimp-2.10");
    program("gnome-notes");
    program("figma-linux");
    entry(apps, "org.kde.krita", "Name=Krita\nExec=krita %F\n");
    entry(apps, "gimp", "Name=GNU Image Manipulation Program\nExec=gimp-2.10 %U\n");
    entry(apps, "org.gnome.Notes", "Name=Notes\nExec=gnome-notes\n");
    entry(apps, "figma-linux", "Name=Figma\nExec=figma-linux %U\n");
    entry(user_apps, "figma-linux", "Name=Figma\nExec=figma-linux\nHidden=true\n");  // the user hid it
    entry(apps, "photoshop-wine", "Name=Photoshop\nExec=/nowhere/photoshop.exe\n");  // cannot be started

    auto found = detect_installed_editors(roots);
    std::vector<std::string> ids;
    for (const auto& e : found) ids.push_back(e.app.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"app_gimp", "app_org.kde.krita", "system_default", "web_photopea"}));
    EXPECT_EQ(found[0].app.name, "GNU Image Manipulation Program");
    EXPECT_EQ(found[0].app.app_path, gimp.string());
    EXPECT_EQ(found[0].app.kind, "native");
    EXPECT_EQ(found[1].program, krita);
    EXPECT_EQ(found[2].app.app_path, "");
    EXPECT_EQ(found[3].app.kind, "web");
    EXPECT_TRUE(found[3].app.app_path.starts_with("https://"));

    const fs::path cli = program("pixelwharf");
    found = detect_installed_editors(roots);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[2].app.id, "cli_pixelwharf");
    EXPECT_EQ(found[2].app.app_path, "pixelwharf");
    EXPECT_EQ(found[2].app.kind, "cli");
    EXPECT_EQ(found[2].program, cli);
}

TEST_F(EditorDetection, NoFoldersLeavesTheDefaultAndWebEntries) {
    roots.application_dirs = {tmp.path() / "missing"};
    roots.program_dirs = {};
    const auto found = detect_installed_editors(roots);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].app.id, "system_default");
    EXPECT_EQ(found[1].app.id, "web_photopea");
}

TEST_F(EditorDetection, OnlyDetectedEditorsAreStarted) {
    const fs::path gimp = program("gimp");
    entry(apps, "gimp", "Name=GIMP\nExec=gimp %U\n");
    const auto detected = detect_installed_editors(roots);
    using K = EditorLaunch::Kind;
    const struct {
        std::optional<std::string> value;
        K kind;
        std::string program;
    } cases[] = {
        {std::nullopt, K::Default, ""},
        {"   ", K::Default, ""},
        {gimp.string(), K::Native, gimp.string()},
        {"/bin/sh", K::Default, ""},            // a path the interface made up
        {"https://evil.example", K::Default, ""},  // an address that is not the web editor
        {std::string(kWebEditorAddress), K::Web, ""},
    };
    for (const auto& c : cases) {
        const auto launch = resolve_editor_launch(c.value, detected);
        EXPECT_EQ(launch.kind, c.kind) << c.value.value_or("(none)");
        EXPECT_EQ(launch.program.string(), c.program) << c.value.value_or("(none)");
    }
    EXPECT_EQ(resolve_editor_launch(std::string(kWebEditorAddress), detected).address, kWebEditorAddress);
}

}  // namespace
}  // namespace brevonix::editors
