#pragma once
// The clipboard as the desktop window reads it: GTK's clipboard, asked on the window's thread.
#include <memory>

#include "platform/clipboard.h"

namespace brevonix::shell {

// Made on the GTK thread; its calls may come from any thread.
std::shared_ptr<platform::ClipboardReader> make_gtk_clipboard_reader();

}  // namespace brevonix::shell
