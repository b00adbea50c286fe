#pragma once
// The interface's commands for the library collections kept in `vault.json`: style kits,
// prompt templates, smart folders and tag groups. Each answers with a fresh overview, or
// fails with the writer's text ("Vault not configured" without a current vault).
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_upsert_style_kit, cmd_delete_style_kit, cmd_upsert_prompt_template,
// cmd_delete_prompt_template, cmd_increment_template_usage, cmd_upsert_smart_folder,
// cmd_delete_smart_folder and cmd_save_tag_groups.
void register_manifest_collection_commands(app::CommandTable& table);

}  // namespace brevonix::vault
