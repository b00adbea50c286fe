#pragma once
#include "core/dispatcher.h"

namespace brevonix::app {

// Commands of the file primitives: saving bytes the interface holds as base64.
void register_media_commands(CommandTable& table);

}  // namespace brevonix::app
