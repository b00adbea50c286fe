#pragma once
// What the running core hands to every command and handler: the run time, the window
// shell (events, the main window), the desktop and the managed states.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
    // Asks the desktop to draw the user's eye to the main window (pairing requests).
    virtual void request_attention() {}
    // Replaces the native menus, the tray tooltip and the window title with those built from
    // `snapshot`. Shells without native menus ignore it.
    virtual void apply_menus(const app_menu::MenuSnapshot& snapshot) { (void)snapshot; }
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
