#pragma once
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::plugins {

// cmd_list_plugins, cmd_set_plugin_enabled, cmd_sync_plugin_selection, cmd_get_plugin_logs, and the
// command-line action commands (cli_actions.h).
void register_plugin_commands(app::CommandTable& table);

}  // namespace brevonix::plugins
