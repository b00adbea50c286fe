#pragma once
// The delivery commands: client delivery, the offline proposal gallery, the client review
// receipt and the share-to-AI context pack.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::share_ai {

void register_delivery_commands(app::CommandTable& table);

}  // namespace brevonix::share_ai
