/*
 * Copies of an asset's bytes go to uniquely named files in the vault's cache folder, and one can
 * later be written back over the stored file. Writing checks the size, makes the folder, writes
 * the file and then thins the folder out, so its size stays bounded without a separate clean-up
 * job. Restoring shares the asset lock and the byte-applying step with ordinary overwrites and
 * leaves the snapshot where it is.
 */
#include "editing/undo_snapshots.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "editing/overwrite.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

fs::path undo_snapshot_dir(const fs::path& vault_root) { return db::local_cache_dir(vault_root) / "undo-snapshots"; }

std::string write_undo_snapshot(const fs::path& vault_root, const std::string& asset_id, std::string_view bytes) {
    // Checked before the disk is touched, so a refused file leaves neither folder nor snapshot
    // behind. Exactly 64 MiB still passes.
    if (bytes.size() > kMaxUndoSnapshotBytes) throw AppError("文件超过 64MB 撤销快照上限，请使用「另存为 V(n+1) 新版本」");
    const fs::path dir = undo_snapshot_dir(vault_root);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw AppError(fmt::format("无法创建本地撤销快照目录: {}", ec.message()));
    // new_prefixed_id gives "s_" and a ULID; the ULID alone names the copy.
    const fs::path file = dir / fmt::format("{}_{}.bak", asset_id, vault::new_prefixed_id("s").substr(2));
    try {
        media::write_atomic_impl(file, bytes, false);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法写入本地撤回快照: {}", e.what()));
    }
    // Runs after the write so that the new file counts towards the limit: with 40 copies already
    // there, the 41st pushes out the oldest.
    prune_old_undo_snapshots(dir);
    return text::from_utf8_lossy(file.string());
}

void prune_old_undo_snapshots(const fs::path& snapshot_dir) {
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    fs::directory_iterator it(snapshot_dir, ec);
    if (ec) return;
    for (const auto& entry : it) {
        std::error_code e;
        // A file that vanishes or cannot be examined is left out of the count and does not stop
        // the pruning.
        if (!entry.is_regular_file(e) || e) continue;
        const auto mtime = entry.last_write_time(e);
        if (e) continue;
        files.emplace_back(mtime, entry.path());
    }
    if (files.size() <= kKeptUndoSnapshots) return;
    // Oldest first; copies of one asset written in the same instant keep their ULID order.
    std::sort(files.begin(), files.end());
    // Cannot wrap below zero because of the return above. With 43 files the excess is 3, and
    // indexes 0 to 2 are the oldest.
    const std::size_t excess = files.size() - kKeptUndoSnapshots;
    for (std::size_t i = 0; i < excess; ++i) {
        std::error_code e;
        fs::remove(files[i].second, e);
    }
}

void restore_asset_from_snapshot(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                                 const fs::path& snapshot_path) {
    // Taken before the snapshot is read and kept in this local until the function returns, so
    // reading and applying happen under one lock.
    const auto lock = lock_asset_for_overwrite(vault_root, asset_id);
    std::string bytes;
    try {
        bytes = read_file_bytes(snapshot_path);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("撤销快照文件已不可用 ({}): {}", text::from_utf8_lossy(snapshot_path.string()), e.what()));
    }
    (void)apply_overwritten_bytes_core(vault_root, db, asset_id, bytes, std::nullopt);
}

}  // namespace brevonix::vault_editing
