#include "services/editors.h"

#include <array>

#include "common/text.h"
#include "platform/browser_apps.h"

namespace brevonix::editors {

namespace {

// Words of an entry's id or name that make it an image editor worth offering.
constexpr std::array<std::string_view, 7> kEditorWords = {"pixelwharf", "affinity photo", "pixelmator", "photoshop",
                                                          "figma",      "gimp",           "krita"};

bool names_an_editor(const platform::DesktopApp& app) {
    const std::string id = text::to_lower(app.desktop_id);
    const std::string name = text::to_lower(app.name);
    for (std::string_view word : kEditorWords)
        if (id.find(word) != std::string::npos || name.find(word) != std::string::npos) return true;
    return false;
}

bool is_web_address(std::string_view v) { return v.starts_with("http://") || v.starts_with("https://"); }

}  // namespace

std::vector<DetectedEditor> detect_installed_editors(const platform::BrowserSearchRoots& roots) {
    std::vector<DetectedEditor> out;
    for (auto& app : platform::list_desktop_apps(roots)) {
        if (!names_an_editor(app)) continue;
        out.push_back({{"app_" + app.desktop_id, app.name, app.program.string(), "native"}, app.program});
    }
    if (auto cli = platform::find_program_on_path(roots, kCliEditorCommand))
        out.push_back({{"cli_pixelwharf", "PixelWharf (命令行工具)", std::string(kCliEditorCommand), "cli"}, *cli});
    out.push_back({{"system_default", "系统默认应用", "", "native"}, {}});
    out.push_back({{"web_photopea", "Photopea 在线 PS", std::string(kWebEditorAddress), "web"}, {}});
    return out;
}

namespace {
struct Cached {
    std::vector<DetectedEditor> editors;
    std::vector<DetectedEditorApp> apps;
};
const Cached& cached() {
    static const Cached c = [] {
        Cached out;
        out.editors = detect_installed_editors(platform::system_browser_search_roots());
        for (const auto& e : out.editors) out.apps.push_back(e.app);
        return out;
    }();
    return c;
}
}  // namespace

const std::vector<DetectedEditor>& detected_editors_cached() { return cached().editors; }
const std::vector<DetectedEditorApp>& detect_installed_editors_cached() { return cached().apps; }

EditorLaunch resolve_editor_launch(const std::optional<std::string>& editor_app,
                                   const std::vector<DetectedEditor>& detected) {
    EditorLaunch launch;
    if (!editor_app || text::trim(*editor_app).empty()) return launch;
    launch.requested = *editor_app;
    for (const auto& e : detected) {
        if (e.app.app_path.empty() || e.app.app_path != *editor_app) continue;
        if (e.app.kind == "web" && is_web_address(e.app.app_path)) {
            launch.kind = EditorLaunch::Kind::Web;
            launch.address = e.app.app_path;
        } else if (!e.program.empty()) {
            launch.kind = e.app.kind == "cli" ? EditorLaunch::Kind::Cli : EditorLaunch::Kind::Native;
            launch.program = e.program;
        }
        return launch;
    }
    return launch;
}

}  // namespace brevonix::editors
