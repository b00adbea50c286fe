#pragma once
// The vault's own commands of the interface: thin wrappers that take what they need from
// the shared state, open the index for the call and hand the work to the vault functions.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements open_or_create_vault, cmd_create_new_vault, cmd_seed_sample_project,
// cmd_clear_sample_project, cmd_rebuild_index, cmd_check_vault_health and
// cmd_permanently_delete_assets and cmd_export_diagnostic_bundle.
void register_vault_commands(app::CommandTable& table);

}  // namespace brevonix::vault
