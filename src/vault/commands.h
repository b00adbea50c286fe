#pragma once
// The vault store's commands of the interface: thin wrappers that take what they need from
// the shared state, open the index for the call and hand the work to the vault functions.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements open_or_create_vault, cmd_create_new_vault, cmd_rename_or_merge_tag,
// cmd_update_project, cmd_delete_project, cmd_delete_category, cmd_set_lineage_cover,
// cmd_assign_conversation_to_project, cmd_rebuild_index, cmd_check_vault_health,
// cmd_permanently_delete_assets, cmd_update_stage_overlay, cmd_get_asset_text_content,
// cmd_copy_image_to_clipboard and cmd_export_asset.
void register_vault_commands(app::CommandTable& table);

}  // namespace brevonix::vault
