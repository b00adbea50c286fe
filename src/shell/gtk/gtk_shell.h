#pragma once
// The desktop shell: a GTK window "main" holding a WebKit view of the embedded interface,
// the native menu bar, the tray indicator, file dialogs and file drops. GTK and WebKit stay
// inside the sources of this folder.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/core_services.h"
#include "shell/desktop_window.h"

namespace brevonix::shell {

class GtkShell final : public DesktopWindow {
public:
    using Options = DesktopWindowOptions;

    // Opens the display. Throws DisplayUnavailable when it cannot. Construct, start and run on
    // one thread: it becomes the GTK thread.
    GtkShell(SharedState& state, Options options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Creates the window, its menus and the tray from the state, and starts loading the
    // interface; its calls go to `dispatcher`.
    void start(app::Dispatcher& dispatcher) override;
    int run() override;
    void run_while(const std::function<bool()>& waiting) override;
    void run_on_main(std::function<void()> task) override;
    std::shared_ptr<platform::ClipboardReader> clipboard_reader() const override;
    std::shared_ptr<platform::CompoundClipboardWriter> clipboard_writer() const override;

    void emit(std::string_view event, const codec::json& payload) override;
    bool has_main_window() const override;
    void show_main_window() override;
    void set_always_on_top(bool pinned) override;
    void set_window_title(const std::string& title) override;
    void request_exit(int code) override;
    void request_restart() override;
    void request_attention() override;
    void apply_menus(const app_menu::MenuSnapshot& snapshot) override;
    bool focus_plugin_window(const std::string& label) override;
    void open_plugin_window(const app::PluginWindowRequest& request) override;

    struct Impl;
    // The shell's GTK objects, for the shell's own sources and its tests.
    Impl& impl() { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace brevonix::shell
