#pragma once
// The delivery commands: client delivery, the offline proposal gallery, the client review
// receipt, the share-to-AI context pack and the plain exports (delivery/export_commands.h).
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::share_ai {

void register_delivery_commands(app::CommandTable& table);

}  // namespace brevonix::share_ai
