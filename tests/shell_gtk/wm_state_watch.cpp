/*
 * Remembers, for each window, its latest request to be put above others or released, as seen on a
 * separate X connection. The constructor only subscribes; events queue up until above_request
 * drains them into the map and looks up the widget's window. If the display cannot be opened,
 * every query answers nullopt.
 */
#include "wm_state_watch.h"

#include <gdk/gdkx.h>

#include <map>

namespace brevonix::testing {

struct WmStateWatch::State {
    Display* display = nullptr;
    Atom wm_state = 0;
    Atom above = 0;
    std::map<Window, bool> above_requests;
};

WmStateWatch::WmStateWatch() : state_(new State) {
    state_->display = XOpenDisplay(nullptr);
    if (!state_->display) return;
    state_->wm_state = XInternAtom(state_->display, "_NET_WM_STATE", False);
    state_->above = XInternAtom(state_->display, "_NET_WM_STATE_ABOVE", False);
    XSelectInput(state_->display, DefaultRootWindow(state_->display), SubstructureNotifyMask);
    // Waits until the server has handled the selection, so a request made on another connection
    // right after construction is not missed.
    XSync(state_->display, False);
}

WmStateWatch::~WmStateWatch() {
    if (state_->display) XCloseDisplay(state_->display);
    delete state_;
}

std::optional<bool> WmStateWatch::above_request(GtkWidget* toplevel) {
    if (!state_->display) return std::nullopt;
    while (XPending(state_->display)) {
        XEvent event;
        XNextEvent(state_->display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != state_->wm_state) continue;
        const long* data = event.xclient.data.l;
        // One message may change two states at once, so either slot can name it.
        if (static_cast<Atom>(data[1]) != state_->above && static_cast<Atom>(data[2]) != state_->above) continue;
        // 0 removes the state, 1 adds it (2 toggles; GTK does not send that).
        state_->above_requests[event.xclient.window] = data[0] == 1;
    }
    GdkWindow* window = gtk_widget_get_window(toplevel);
    // A widget that is not yet realized has no GdkWindow.
    if (!window) return std::nullopt;
    auto it = state_->above_requests.find(GDK_WINDOW_XID(window));
    if (it == state_->above_requests.end()) return std::nullopt;
    return it->second;
}

}  // namespace brevonix::testing
