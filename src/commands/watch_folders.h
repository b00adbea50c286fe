#pragma once
// The watched-folder rules as the interface lists, adds, changes and removes them.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_list_watch_folders, cmd_upsert_watch_folder and cmd_remove_watch_folder. Each
// answers the whole list of rules in file order.
void register_watch_folder_commands(app::CommandTable& table);

}  // namespace brevonix::vault
