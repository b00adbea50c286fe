#include "vault/command_target.h"

#include "common/errors.h"

namespace brevonix::vault {

VaultTarget copy_vault_target(SharedState& state) {
    return state.read([](const SharedCoreState& s) {
        if (!s.vault_root) throw AppError("Vault not configured");
        return VaultTarget{*s.vault_root, s.config_dir, s.rpc_port, s.internal_media_key};
    });
}

}  // namespace brevonix::vault
