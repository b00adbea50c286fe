#pragma once
// Commands that reach the desktop around the studio, and their two helpers.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/dispatcher.h"

namespace brevonix::platform {
class Desktop;
}

namespace brevonix::app {

// Percent-encodes one query value byte by byte; only RFC 3986's unreserved bytes stay.
std::string url_encode_query_component(std::string_view text);

// Opens a link the program built itself (http or https only) in the default browser.
void open_url_in_default_browser(platform::Desktop& desktop, const std::string& url);

void reveal_in_file_manager(platform::Desktop& desktop, const std::filesystem::path& path);
void open_external_url(platform::Desktop& desktop, std::string_view url);

void register_window_commands(CommandTable& table);

}  // namespace brevonix::app
