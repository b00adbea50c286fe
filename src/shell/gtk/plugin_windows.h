#pragma once
// Plug-in windows of the desktop shell: plain top-level windows with a web view of the plug-in
// page on the loopback server. They get no interface globals and no bridge secret: the page
// reaches the host only through the plug-in RPC route with its own token.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/core_services.h"

typedef struct _GtkWindow GtkWindow;

namespace brevonix::shell {

class PluginWindows {
public:
    PluginWindows() = default;
    ~PluginWindows();  // on the GTK thread
    PluginWindows(const PluginWindows&) = delete;
    PluginWindows& operator=(const PluginWindows&) = delete;

    // Any thread: whether a window with this label is open.
    bool is_open(const std::string& label) const;
    // GTK thread: shows and focuses the window; false when there is none.
    bool present(const std::string& label);
    // GTK thread: creates and shows the window. Throws std::runtime_error.
    void open(const app::PluginWindowRequest& request);

private:
    void forget(const std::string& label);

    mutable std::mutex mu_;
    std::set<std::string> open_labels_;        // read from any thread
    struct Open {
        GtkWindow* window;
        unsigned long destroy_handler;
    };
    std::map<std::string, Open> windows_;  // the GTK thread's
};

}  // namespace brevonix::shell
