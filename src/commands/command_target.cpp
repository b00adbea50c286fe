#include "commands/command_target.h"

#include "common/errors.h"
#include "common/ids.h"
#include "core/dispatcher.h"

namespace brevonix::vault {

VaultTarget copy_vault_target(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("Vault not configured");
        return VaultTarget{*s.vault_root, s.config_dir, s.rpc_port, s.internal_media_key};
    });
}

std::string task_id_or_new(const app::CommandArgs& args) {
    return args.opt<std::string>("taskId").value_or(new_prefixed_id("tsk"));
}

}  // namespace brevonix::vault
