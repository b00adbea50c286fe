#pragma once
// The workspace cockpit's commands: the summary and the assistant's plan preview and execution.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::cockpit_triage {

// cmd_get_workspace_cockpit, cmd_preview_assistant_batch_plan, cmd_execute_assistant_batch_plan.
void register_cockpit_commands(app::CommandTable& table);

}  // namespace brevonix::cockpit_triage
