#pragma once
// The commands around the extension folder: install help, the extensions page, repair,
// opening the folder and the connection test.
#include "core/dispatcher.h"

namespace brevonix::extension_hub {

void register_extension_bundle_commands(app::CommandTable& table);

}  // namespace brevonix::extension_hub
