#pragma once
// Replacing an asset's stored file in place: both versions kept as undo snapshots, the new
// bytes written atomically, and every fact that depends on the bytes derived again in the
// index row and the sidecar.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "models/ingest_payload.h"
#include "models/undo_history.h"

namespace brevonix::vault_editing {

// Held for the whole of one overwrite or snapshot restore of an asset, so that two edits of
// the same asset never interleave their file write and index update.
std::unique_lock<std::mutex> lock_asset_for_overwrite(const std::filesystem::path& vault_root,
                                                      const std::string& asset_id);

// Snapshots of the old and the new bytes, then the new bytes applied; the entry's undo puts
// the old snapshot back and its redo the new one. `label` is the entry's label; a non-blank
// `edit_note` is appended to the sidecar's notes. Throws AppError: "资产不存在: {id}", the
// database's text, "无法读取原资产文件以创建撤回快照: {}", the snapshot refusals of
// write_undo_snapshot, or apply_overwritten_bytes_core's texts. A vault::SidecarWriteError
// means the bytes and the index changed but the sidecar stayed behind; it carries the entry.
std::pair<models::IngestAssetResult, vault::UndoEntry> overwrite_asset_bytes_with_undo(
    const std::filesystem::path& vault_root, SQLite::Database& db, const std::string& asset_id,
    std::string_view new_bytes, const std::optional<std::string>& edit_note, const std::string& label);

struct AppliedBytes {
    std::string asset_id;
    std::string root_asset_id;
};

// Writes the bytes over the stored file and re-derives hash, size, kind, MIME type, sizes,
// duration, counts, code language, text and preview facts in the index and the sidecar,
// then makes the thumbnail again and drops the cached one. When the index cannot be updated
// the previous bytes are written back before "更新资产索引失败: {}" is thrown. Other
// failures: "资产不存在: {id}", the database's text, "无法原子写入目标文件: {}", and
// vault::SidecarWriteError when the sidecar could not be rewritten. The caller holds the
// asset's overwrite lock.
AppliedBytes apply_overwritten_bytes_core(const std::filesystem::path& vault_root, SQLite::Database& db,
                                          const std::string& asset_id, std::string_view new_bytes,
                                          const std::optional<std::string>& edit_note);

// The sidecar notes after an in-place edit with `note` (already trimmed, not empty).
std::string append_edit_note(const std::optional<std::string>& notes, std::string_view note);

}  // namespace brevonix::vault_editing
