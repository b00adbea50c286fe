#pragma once
// The desktop window as the rest of the program sees it. The window itself (GTK and WebKit) is
// built as a module that is loaded only when a window is opened, so that the server, the browser
// shell and every command-line use start without the toolkit's libraries.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/core_services.h"

namespace brevonix {
class SharedState;
}
namespace brevonix::app {
class Dispatcher;
}
namespace brevonix::platform {
class ClipboardReader;
class CompoundClipboardWriter;
}

namespace brevonix::shell {

// True when the session names a display (DISPLAY or WAYLAND_DISPLAY).
bool display_available();

// True when the machine has a DRM render node, that is a GPU a window can draw with.
bool gpu_render_node_present();

// No window can be opened: the display cannot be opened, or the window module cannot be loaded.
struct DisplayUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
    ~DisplayUnavailable() override;
};

struct DesktopWindowOptions {
    // Where the page keeps its local storage and caches.
    std::filesystem::path web_data_dir;
    std::filesystem::path web_cache_dir;
    // Where the tray icon's image is written for the indicator service to read.
    std::filesystem::path runtime_dir;
    // Called once the interface has loaded (the page's scripts have run).
    std::function<void()> on_page_loaded;
    // Called on the window's thread when the main window gains (true) or loses focus.
    std::function<void(bool focused)> on_main_window_focus;
};

class DesktopWindow : public app::WindowShell {
public:
    // Creates the window, its menus and the tray from the state, and starts loading the
    // interface; its calls go to `dispatcher`.
    virtual void start(app::Dispatcher& dispatcher) = 0;
    // Runs the event loop until request_exit, or until the window closes with close-to-tray off.
    virtual int run() = 0;
    // Runs the event loop while `waiting` holds (asked every few milliseconds on the window's
    // thread) and no exit has been requested: the window draws and its page loads while the
    // program prepares what the page's calls need.
    virtual void run_while(const std::function<bool()>& waiting) = 0;
    // Runs `task` on the window's thread: at once when called there, else queued to it.
    virtual void run_on_main(std::function<void()> task) = 0;
    // The window's clipboard, once started.
    virtual std::shared_ptr<platform::ClipboardReader> clipboard_reader() const = 0;
    // The window's clipboard for writing entries of several representations, once started.
    virtual std::shared_ptr<platform::CompoundClipboardWriter> clipboard_writer() const = 0;
};

// The file name of the window module, looked up beside the executable.
inline constexpr const char* kDesktopModuleName = "libbrevonix-desktop.so";

// The module's entry point, by this name and with C linkage. It returns a new window or throws
// DisplayUnavailable.
using OpenDesktopWindowFn = DesktopWindow* (*)(SharedState& state, DesktopWindowOptions&& options);
inline constexpr const char* kDesktopModuleEntry = "brevonix_open_desktop_window";

// Loads the window module ($BREVONIX_DESKTOP_MODULE when set, else kDesktopModuleName beside this
// executable) and returns its entry point; throws DisplayUnavailable when it cannot. Load it
// before other threads start: some of the toolkit's libraries load modules of their own while
// they are being loaded, which must not race with another thread loading modules.
OpenDesktopWindowFn load_desktop_module();

// Opens the display and a window through the module's entry point. Call on the thread that will
// run the window. Throws DisplayUnavailable when the display cannot be opened.
std::unique_ptr<DesktopWindow> open_desktop_window(OpenDesktopWindowFn open, SharedState& state,
                                                   DesktopWindowOptions options);

}  // namespace brevonix::shell
