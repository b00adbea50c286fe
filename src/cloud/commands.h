#pragma once
// The model-channel centre's commands: the gateway settings, the account snapshot and the
// job ledger.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::cloud_compute {

// Implements cmd_get_compute_gateway_config, cmd_update_compute_gateway_config,
// cmd_fetch_kavrino_snapshot and cmd_list_ai_jobs.
void register_cloud_commands(app::CommandTable& table);

}  // namespace brevonix::cloud_compute
