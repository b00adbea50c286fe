#pragma once
// The app services' commands: the thumbnail cache and its settings, the clipboard watcher, the
// updater and the account.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::services {

void register_services_commands(app::CommandTable& table);

}  // namespace brevonix::services
