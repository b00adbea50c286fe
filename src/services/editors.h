#pragma once
// External image editors found on the machine, and how one is started on a file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::platform {
struct BrowserSearchRoots;
}

namespace brevonix::editors {

struct DetectedEditorApp {
    static constexpr std::string_view kRecordName = "DetectedEditorApp";
    std::string id;
    std::string name;
    std::string app_path;
    std::string kind;  // "native", "cli" or "web"

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("app_path", app_path);
        f.req("kind", kind);
    }
};

// A detected editor with the program that starts it (empty for the default application and
// the web editor).
struct DetectedEditor {
    DetectedEditorApp app;
    std::filesystem::path program;
};

inline constexpr std::string_view kCliEditorCommand = "pixelwharf";
inline constexpr std::string_view kWebEditorAddress = "https://www.photopea.com";

// Image editors with a desktop entry, by entry id; the command-line editor when it is on
// PATH; then the system's default application (an empty `app_path`, which opens the file
// with whatever the desktop opens it with) and the web editor.
std::vector<DetectedEditor> detect_installed_editors(const platform::BrowserSearchRoots& roots);

// Computed once per process (from the session's roots), on first use.
const std::vector<DetectedEditor>& detected_editors_cached();
const std::vector<DetectedEditorApp>& detect_installed_editors_cached();

// How the interface's `editorApp` value is started. Only detected editors are ever run; a
// value that names none opens the file with the default application.
struct EditorLaunch {
    enum class Kind { Default, Native, Cli, Web } kind = Kind::Default;
    std::filesystem::path program;  // Native and Cli
    std::string address;            // Web
    std::string requested;          // the value the interface gave, for messages
};
EditorLaunch resolve_editor_launch(const std::optional<std::string>& editor_app,
                                   const std::vector<DetectedEditor>& detected);

}  // namespace brevonix::editors
