#pragma once
// The workflow presets as commands of the interface.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::workflow_presets {

// Implements cmd_list_workflow_presets, cmd_save_workflow_presets, cmd_list_preset_step_catalog,
// cmd_run_workflow_preset and cmd_cancel_preset_run. A run started here announces its steps on
// "vault://preset-trial-step", pushes its undo entries and, unless it was a trial, announces
// "vault://assets-updated" with "preset_executed".
void register_preset_commands(app::CommandTable& table);

}  // namespace brevonix::workflow_presets
