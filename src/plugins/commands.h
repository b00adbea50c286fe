#pragma once
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::plugins {

// cmd_list_plugins, cmd_set_plugin_enabled, cmd_sync_plugin_selection, cmd_get_plugin_logs.
void register_plugin_commands(app::CommandTable& table);

}  // namespace brevonix::plugins
