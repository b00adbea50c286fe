#pragma once
// The GTK side of the desktop shell, shared by the sources of this folder and its tests.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_menu.h"
#include "platform/clipboard.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/native_menus.h"
#include "shell/gtk/plugin_windows.h"

namespace brevonix::shell {

class TrayIcon;
class FileDrop;

// Calls `task` on the GTK thread soon; safe from any thread.
void post_to_gtk(std::function<void()> task);

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
    GtkShell& self;
    SharedState& state;
    Options options;
    std::thread::id gtk_thread = std::this_thread::get_id();
    app::Dispatcher* dispatcher = nullptr;

    GtkWindow* window = nullptr;
    GtkWidget* menu_bar = nullptr;
    WebKitWebView* view = nullptr;
    GtkAccelGroup* accel = nullptr;
    TrayIcon* tray = nullptr;  // the process's indicator while this shell owns it
    std::unique_ptr<FileDrop> drop;
    PluginWindows plugin_windows;
    std::shared_ptr<platform::ClipboardReader> clipboard;
    std::shared_ptr<platform::CompoundClipboardWriter> clipboard_writer;
    MenuActions menu_actions;
    GMainLoop* loop = nullptr;

    // Known only to the script injected into the interface's top frame.
    std::string bridge_secret;
    std::atomic<bool> window_alive{false};
    bool page_loaded = false;

    std::mutex exit_mu;
    std::optional<int> exit_code;

    Impl(GtkShell& s, SharedState& st, Options o);
    ~Impl();

    bool on_gtk_thread() const { return std::this_thread::get_id() == gtk_thread; }
    // Runs `task` on the GTK thread (at once when called there); dropped if the shell is gone.
    void on_gtk(std::function<void(Impl&)> task);

    void create_window();
    void create_web_view();
    void install_menus(const app_menu::MenuSnapshot& snapshot);
    void on_menu_item(const std::string& id);
    void on_standard_item(app_menu::StandardItem item);
    // Whether closing the window hides it (to the tray) rather than ending the studio.
    bool closing_hides_window() const;
    void handle_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void emit_now(const std::string& script);
};

}  // namespace brevonix::shell
