#pragma once
// Putting an asset's stored file back from the copy an in-place edit kept for its undo.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string>

namespace brevonix::vault_editing {

// Writes the snapshot's bytes over the asset's stored file (atomically) and records the new
// size in the index and the sidecar. Throws AppError: "撤销快照文件已不可用 ({}): {}" when the
// snapshot cannot be read, "Asset not found: {}", or the write's or database's text.
void restore_asset_from_snapshot(const std::filesystem::path& vault_root, SQLite::Database& db,
                                 const std::string& asset_id, const std::filesystem::path& snapshot_path);

}  // namespace brevonix::vault_editing
