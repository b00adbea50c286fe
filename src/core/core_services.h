#pragma once
// What the running core hands to every command and handler: the run time, the window
// shell (events, the main window), the desktop and the managed states.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_codec.h"

namespace brevonix {
class SharedState;
}
namespace brevonix::platform {
class Desktop;
}
namespace brevonix::app_menu {
struct MenuSnapshot;
}

namespace brevonix::app {

class Runtime;

// Events to the interface ("vault://assets-updated", "menu://action", ...). Each shell
// delivers them to its page; tests record them.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const codec::json& payload) = 0;
};

// A plug-in's own window: a top-level window whose page comes from the loopback server.
struct PluginWindowRequest {
    std::string label;  // "plugin-…", one window per label
    std::string url;    // the plug-in page with its token; never the interface's bridge
    std::string title;
    std::uint32_t width = 720;
    std::uint32_t height = 540;
    bool resizable = true;
    bool always_on_top = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> min_size;
};

// The window shell as the core sees it. The desktop window, the browser shell (no window)
// and the tests' recording shell implement it.
class WindowShell : public EventSink {
public:
    virtual bool has_main_window() const = 0;
    virtual void show_main_window() = 0;
    // Throws std::runtime_error with the shell's text when the window refuses.
    virtual void set_always_on_top(bool pinned) = 0;
    virtual void set_window_title(const std::string& title) = 0;
    // Ends the event loop; the process then exits with `code`.
    virtual void request_exit(int code) = 0;
    // Ends the event loop as request_exit(0) does; the process then starts the program again
    // (after an update, the installed version) instead of exiting.
    virtual void request_restart() = 0;
    // Asks the desktop to draw the user's eye to the main window (pairing requests).
    virtual void request_attention() {}
    // Replaces the native menus, the tray tooltip and the window title with those built from
    // `snapshot`. Shells without native menus ignore it.
    virtual void apply_menus(const app_menu::MenuSnapshot& snapshot) { (void)snapshot; }
    // Shows the plug-in window `label` and gives it the focus; false when no such window is open.
    virtual bool focus_plugin_window(const std::string& label) {
        (void)label;
        return false;
    }
    // Opens a plug-in window. Throws std::runtime_error with the shell's reason.
    virtual void open_plugin_window(const PluginWindowRequest& request);
    // The folder of what the program carries besides code: "resources" beside the executable.
    virtual std::optional<std::filesystem::path> resource_dir() const;
};

struct CoreServices {
    Runtime& runtime;
    WindowShell& shell;
    platform::Desktop& desktop;
    SharedState& state;
};

}  // namespace brevonix::app
