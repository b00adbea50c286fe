#pragma once
// The copies of stored files that in-place edits keep for undo and redo: "{asset id}_{ULID}.bak"
// in the "undo-snapshots" folder of the vault's cache folder, at most 64 MiB each and the
// newest 40 for the whole vault.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevonix::vault_editing {

inline constexpr std::size_t kMaxUndoSnapshotBytes = 64ull * 1024 * 1024;
inline constexpr std::size_t kKeptUndoSnapshots = 40;

std::filesystem::path undo_snapshot_dir(const std::filesystem::path& vault_root);

// Writes the bytes to a new snapshot file, prunes the folder and returns the file's path
// (invalid UTF-8 replaced). Throws AppError: "文件超过 64MB 撤销快照上限，请使用「另存为 V(n+1)
// 新版本」" for more than 64 MiB, "无法创建本地撤销快照目录: {}", "无法写入本地撤回快照: {}".
std::string write_undo_snapshot(const std::filesystem::path& vault_root, const std::string& asset_id,
                                std::string_view bytes);

// Deletes the oldest regular files of the folder (by modification time) until 40 remain. A
// folder that cannot be listed or a file that cannot be deleted is skipped.
void prune_old_undo_snapshots(const std::filesystem::path& snapshot_dir);

// Writes the snapshot's bytes over the asset's stored file through the same re-derivation as
// an overwrite (no edit note). The snapshot stays, so the entry can be undone and redone
// again. Throws AppError "撤销快照文件已不可用 ({}): {}" when the snapshot cannot be read, or
// apply_overwritten_bytes_core's texts.
void restore_asset_from_snapshot(const std::filesystem::path& vault_root, SQLite::Database& db,
                                 const std::string& asset_id, const std::filesystem::path& snapshot_path);

}  // namespace brevonix::vault_editing
