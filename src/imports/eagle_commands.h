#pragma once
// The commands of the Eagle import and push: cmd_inspect_eagle_library,
// cmd_import_eagle_library (into the open vault, or a new one it creates and switches to
// first) and cmd_push_to_eagle (one asset to Eagle's local API, which must be on this machine).
#include <optional>
#include <string>

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::eagle_import {

void register_eagle_commands(app::CommandTable& table);

// The push's address: `eagle_url` when not blank (else http://127.0.0.1:41595), trailing "/"
// removed, "/api/item/addFromPath" appended. Throws AppError when it names a host that is not
// this machine (127.0.0.0/8, ::1, localhost); the request carries file paths and prompts.
std::string eagle_push_address(const std::optional<std::string>& eagle_url);

}  // namespace brevonix::eagle_import
