#pragma once
// The studio's reports and settings that the interface reads and changes: the insights
// report, the workbench's saved sessions and the studio branding.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_get_workspace_insights, cmd_save_workbench_session,
// cmd_list_workbench_sessions, cmd_get_studio_branding and cmd_update_studio_branding.
void register_studio_commands(app::CommandTable& table);

}  // namespace brevonix::vault
