#pragma once
// The clipboard as the desktop window writes it: one entry with every representation at once
// (plain text, HTML and a file list), served by GTK's clipboard on the window's thread.
#include <memory>

#include "platform/clipboard.h"

namespace brevonix::shell {

// Made on the GTK thread; its calls may come from any thread.
std::shared_ptr<platform::CompoundClipboardWriter> make_gtk_clipboard_writer();

}  // namespace brevonix::shell
