#pragma once
// What a window asks of the window manager about its state: GTK sends the requests as
// _NET_WM_STATE client messages to the root window, which a watcher on the root also receives.
// Kept apart from the tests' sources, whose names Xlib's macros would clash with.
#include <gtk/gtk.h>

#include <optional>

namespace brevonix::testing {

class WmStateWatch {
public:
    // Opens its own connection to the display and listens on the root window from now on.
    WmStateWatch();
    ~WmStateWatch();
    WmStateWatch(const WmStateWatch&) = delete;
    WmStateWatch& operator=(const WmStateWatch&) = delete;

    // The last request `toplevel` made about staying above other windows: true to add the
    // state, false to remove it; none while it made none.
    std::optional<bool> above_request(GtkWidget* toplevel);

private:
    struct State;
    State* state_;
};

}  // namespace brevonix::testing
