#pragma once
// The delivery commands: the share-to-AI context pack.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::share_ai {

void register_delivery_commands(app::CommandTable& table);

}  // namespace brevonix::share_ai
