#pragma once
// Surgery on lineage chains: merging assets under a target, moving one asset (with its
// descendants) under a new parent, and taking assets out of their chains. Each runs in one
// index transaction, then rewrites the lineage fields of the touched sidecars; each has an
// undoable form whose entry writes back the rows photographed before and after.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "models/undo_history.h"

namespace brevonix::vault {

// Links every source under the target ("ai_iterate") and moves it (a chain root: its whole
// chain) into the target's chain. Returns how many assets changed chain. Throws AppError:
// "Target asset not found", the cycle refusal when the target descends from a source, or the
// database's text; nothing stays written then.
std::uint64_t merge_assets_into_lineage(const std::filesystem::path& vault_root, SQLite::Database& db,
                                        const std::vector<std::string>& source_ids, const std::string& target_id);
UndoableCount merge_assets_into_lineage_with_undo(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                  const std::vector<std::string>& source_ids,
                                                  const std::string& target_id);

// Replaces the child's incoming edges (reference links stay) with one "ai_iterate" edge from
// the new parent and moves the child and its descendants into the parent's chain. Returns
// the number of moved assets. Throws AppError with one of the four refusals or the
// database's text; nothing stays written then.
std::uint64_t reparent_asset_in_lineage(const std::filesystem::path& vault_root, SQLite::Database& db,
                                        const std::string& child_id, const std::string& new_parent_id);
UndoableCount reparent_asset_in_lineage_with_undo(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                  const std::string& child_id, const std::string& new_parent_id);

// Makes each asset a chain of its own, relinking its children to its parents and re-rooting
// a chain whose root left at its earliest remaining member. Returns the number of assets
// whose lineage fields may have changed. Throws AppError with the database's text; nothing
// stays written then.
std::uint64_t detach_assets_from_lineage(const std::filesystem::path& vault_root, SQLite::Database& db,
                                         const std::vector<std::string>& ids);
UndoableCount detach_assets_from_lineage_with_undo(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                   const std::vector<std::string>& ids);

}  // namespace brevonix::vault
