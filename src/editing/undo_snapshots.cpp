#include "editing/undo_snapshots.h"

#include <fmt/format.h>

#include "catalogue/sidecar_writes.h"
#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "db/sql_row.h"
#include "models/vault_paths.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

void restore_asset_from_snapshot(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                                 const fs::path& snapshot_path) {
    std::string bytes;
    try {
        bytes = read_file_bytes(snapshot_path);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("撤销快照文件已不可用 ({}): {}", snapshot_path.string(), e.what()));
    }
    const std::string rel = db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("Asset not found: {}", asset_id));
        return db::row::text(st, 0);
    });
    const auto stored = vault::resolve_vault_path(vault_root, rel);
    if (!stored) throw AppError(fmt::format("Asset not found: {}", asset_id));
    try {
        media::write_atomic_impl(*stored, bytes, false);
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }
    const auto size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t now = vault::now_ms();
    vault::commit_catalogue_change(
        vault_root, db,
        [&](vault::SidecarWrites& sidecars) {
            SQLite::Statement st(db, "UPDATE assets SET file_size = ?1, updated_at = ?2 WHERE id = ?3");
            st.bind(1, size);
            st.bind(2, now);
            st.bind(3, asset_id);
            st.exec();
            // The sidecar's new file hash is nowhere in the index.
            sidecars.finish_back_when_cut();
            sidecars.edit(asset_id, rel, [size, now, sha = media::compute_sha256_hex(bytes)](models::VaultAssetMetaV1& m) {
                m.file_size = static_cast<std::uint64_t>(size);
                m.stored_sha256 = sha;
                m.updated_at = now;
            });
            return 0;
        },
        [](int) { return std::optional<vault::UndoEntry>(); });
}

}  // namespace brevonix::vault_editing
