#pragma once
// What a command needs of the shared state to work on the current vault.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/shared_state.h"

namespace brevonix::app {
class CommandArgs;
}

namespace brevonix::vault {

struct VaultTarget {
    std::filesystem::path root;
    std::filesystem::path config_dir;
    std::uint16_t port = 0;  // of the loopback server, for media links
    std::string media_key;
};

// Copied under the read lock, which is released before any file or the index is opened.
// Throws AppError "Vault not configured" without an open vault.
VaultTarget copy_vault_target(SharedState& state);

// A media job's task id: the caller's "taskId", else a new "tsk" id.
std::string task_id_or_new(const app::CommandArgs& args);

}  // namespace brevonix::vault
