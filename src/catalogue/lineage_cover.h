#pragma once
// The cover of a lineage chain (the version that stands for it), and the copy of an
// asset's lineage fields from the index into its sidecar.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/sidecar_writes.h"
#include "models/undo_history.h"

namespace brevonix::vault {

// Makes `cover` the only cover of the chain (none: no cover) in the index, in one
// transaction, then in the readable sidecars of the chain's members. Throws AppError with
// the database's text, SidecarWriteError when a sidecar stays behind the committed index.
void restore_lineage_cover(const std::filesystem::path& vault_root, SQLite::Database& db,
                           const std::string& root_asset_id, const std::optional<std::string>& cover);
void restore_lineage_cover_in(SQLite::Database& db, const std::string& root_asset_id,
                              const std::optional<std::string>& cover, SidecarWrites& sidecars);

// Makes the asset the cover of its chain. Nothing (and nothing written) when it already is;
// otherwise the entry "设为定稿封面" that restores the previous cover. Throws AppError:
// "Asset not found: {}" or the database's text; SidecarWriteError as above.
std::optional<UndoEntry> set_lineage_cover_with_undo(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                     const std::string& asset_id);
std::optional<UndoEntry> set_lineage_cover_with_undo_in(SQLite::Database& db, const std::string& asset_id,
                                                        SidecarWrites& sidecars);

}  // namespace brevonix::vault
