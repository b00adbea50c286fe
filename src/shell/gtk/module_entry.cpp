// The entry point of the window module, looked up by name when the program opens a window.
#include "shell/gtk/gtk_shell.h"

extern "C" __attribute__((visibility("default"))) brevonix::shell::DesktopWindow* brevonix_open_desktop_window(
    brevonix::SharedState& state, brevonix::shell::DesktopWindowOptions&& options) {
    return new brevonix::shell::GtkShell(state, std::move(options));
}
