#pragma once
// The commands that add, convert, link, remove, pack and create plug-ins. Each runs its worker
// on disk first, then, under the state's write lock, updates and saves the registry, logs one
// line and rebuilds the catalogue; those that change the developer links re-arm the watcher
// after the lock is released.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::plugins {

class DevPluginWatcher;

// cmd_install_plugin_zip, cmd_import_eagle_plugin, cmd_mount_agent_skill_plugin,
// cmd_link_dev_plugin, cmd_uninstall_plugin, cmd_pack_plugin_zip, cmd_scaffold_plugin_template
// and cmd_open_plugin_window. `watcher` must outlive the table.
void register_plugin_management_commands(app::CommandTable& table, DevPluginWatcher& watcher);

}  // namespace brevonix::plugins
