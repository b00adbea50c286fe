#pragma once
// The workbench image operations as commands of the interface.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::workbench_compose {

// Implements cmd_workbench_cutout_subject, cmd_grade_image_adjustments,
// cmd_save_inpaint_mask_composite, cmd_reframe_and_pad_asset, cmd_compose_reference_sheet and
// cmd_distill_recipe_from_asset.
// Each copies the vault, port and media key under the shared state's read lock and does its
// image work after releasing it; a stored result is announced with "vault://assets-updated".
void register_workbench_commands(app::CommandTable& table);

}  // namespace brevonix::workbench_compose
