#pragma once
// Carrying out the action list of an undo entry against the index and the vault.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <vector>

#include "models/undo_history.h"

namespace brevonix::vault {

// Each action in order; the first failure stops the list (the actions before it stay done)
// and is thrown as it came.
void apply_undo_actions(const std::filesystem::path& vault_root, SQLite::Database& db,
                        const std::vector<UndoAction>& actions);

}  // namespace brevonix::vault
