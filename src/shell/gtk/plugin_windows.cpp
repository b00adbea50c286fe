#include "shell/gtk/plugin_windows.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>

#include "shell/desktop_window.h"
#include "shell/gtk/callback_guard.h"

namespace brevonix::shell {

namespace {

struct PluginWindowClosed {
    PluginWindows* owner;
    std::string label;
};

}  // namespace

PluginWindows::~PluginWindows() {
    auto windows = std::move(windows_);
    for (auto& [label, open] : windows) {
        g_signal_handler_disconnect(open.window, open.destroy_handler);
        gtk_widget_destroy(GTK_WIDGET(open.window));
    }
}

bool PluginWindows::is_open(const std::string& label) const {
    std::lock_guard lock(mu_);
    return open_labels_.count(label) != 0;
}

bool PluginWindows::present(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    gtk_widget_show(GTK_WIDGET(it->second.window));
    gtk_window_deiconify(it->second.window);
    gtk_window_present(it->second.window);
    return true;
}

void PluginWindows::open(const app::PluginWindowRequest& request) {
    if (present(request.label)) return;
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!window) throw std::runtime_error("GTK could not create a window");
    gtk_window_set_title(window, request.title.c_str());
    gtk_window_set_role(window, request.label.c_str());
    gtk_window_set_default_size(window, static_cast<gint>(request.width), static_cast<gint>(request.height));
    gtk_window_set_resizable(window, request.resizable ? TRUE : FALSE);
    gtk_window_set_keep_above(window, request.always_on_top ? TRUE : FALSE);
    if (request.min_size) {
        GdkGeometry hints{};
        hints.min_width = static_cast<gint>(request.min_size->first);
        hints.min_height = static_cast<gint>(request.min_size->second);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    // A view of its own, without the interface's scheme, scripts or message handlers.
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    if (!gpu_render_node_present())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, request.url.c_str());

    const gulong handler = g_signal_connect_data(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer data) {
            at_c_boundary("closing a plug-in window", [data] {
                auto* closed = static_cast<PluginWindowClosed*>(data);
                closed->owner->forget(closed->label);
            });
        }),
        new PluginWindowClosed{this, request.label},
        [](gpointer data, GClosure*) { delete static_cast<PluginWindowClosed*>(data); }, GConnectFlags(0));
    windows_[request.label] = Open{window, handler};
    {
        std::lock_guard lock(mu_);
        open_labels_.insert(request.label);
    }
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
}

void PluginWindows::forget(const std::string& label) {
    windows_.erase(label);
    std::lock_guard lock(mu_);
    open_labels_.erase(label);
}

}  // namespace brevonix::shell
