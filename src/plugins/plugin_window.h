#pragma once
// A window plug-in in a window of its own, beside the main window: at most one per plug-in,
// found again by its label.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::plugins {

// "plugin-" and the id with every character other than an ASCII letter or digit made "-"
// (a.b_c gives plugin-a-b-c). When another id of `known_ids` would give the same label, the
// first eight hex digits of the id's SHA-256 are appended, so two plug-ins never share one.
std::string plugin_window_label(std::string_view plugin_id, const std::vector<std::string>& known_ids);

// The plug-in page on the loopback server with its token and theme; the page path and the
// theme are percent-encoded where a URL cannot carry a character as it is.
std::string plugin_window_url(std::uint16_t port, std::string_view plugin_id, std::string_view main_url,
                              std::string_view token, std::string_view theme);

// cmd_open_plugin_window.
void register_plugin_window_command(app::CommandTable& table);

}  // namespace brevonix::plugins
