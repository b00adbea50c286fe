#pragma once
// The desktop shell: a GTK window "main" holding a WebKit view of the embedded interface,
// the native menu bar, the tray indicator, file dialogs and file drops. GTK and WebKit stay
// inside the sources of this folder.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/core_services.h"

namespace brevonix {
class SharedState;
}
namespace brevonix::app {
class Dispatcher;
}

namespace brevonix::shell {

// True when the session names a display (DISPLAY or WAYLAND_DISPLAY).
bool display_available();

// The display named by the session cannot be opened.
struct DisplayUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class GtkShell final : public app::WindowShell {
public:
    struct Options {
        // Where the page keeps its local storage and caches.
        std::filesystem::path web_data_dir;
        std::filesystem::path web_cache_dir;
        // Where the tray icon's image is written for the indicator service to read.
        std::filesystem::path runtime_dir;
        // Called once the interface has loaded (the page's scripts have run).
        std::function<void()> on_page_loaded;
    };

    // Opens the display. Throws DisplayUnavailable when it cannot. Construct, start and run on
    // one thread: it becomes the GTK thread.
    GtkShell(SharedState& state, Options options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Creates the window, its menus and the tray from the state, and starts loading the
    // interface; its calls go to `dispatcher`.
    void start(app::Dispatcher& dispatcher);
    // Runs the event loop until request_exit, or until the window closes with close-to-tray off.
    int run();
    // Runs `task` on the GTK thread: at once when called there, else queued to it.
    void run_on_main(std::function<void()> task);

    void emit(std::string_view event, const codec::json& payload) override;
    bool has_main_window() const override;
    void show_main_window() override;
    void set_always_on_top(bool pinned) override;
    void set_window_title(const std::string& title) override;
    void request_exit(int code) override;
    void request_attention() override;
    void apply_menus(const app_menu::MenuSnapshot& snapshot) override;

    struct Impl;
    // The shell's GTK objects, for the shell's own sources and its tests.
    Impl& impl() { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace brevonix::shell
