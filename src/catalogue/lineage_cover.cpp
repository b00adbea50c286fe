/*
 * Moves the cover flag within a lineage chain, in the index and in the members' sidecars. The
 * `_in` functions do the work on an open change: they run the SQL and hand sidecar edits to the
 * given `SidecarWrites`. The functions that take a vault root wrap them in
 * `commit_catalogue_change`. Setting a cover first looks up the chain and its present cover, then
 * reuses the restore step, and describes both directions in an undo entry.
 */
#include "catalogue/lineage_cover.h"

#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <vector>

#include "common/errors.h"
#include "common/ids.h"
#include "db/sql_row.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

void restore_lineage_cover_in(SQLite::Database& db, const std::string& root_asset_id,
                              const std::optional<std::string>& cover, SidecarWrites& sidecars) {
    const std::int64_t now = now_ms();
    db::sqlite_errors_as_app_errors([&] {
        // Every member is visited, not just the old and new cover, so stale flags in other
        // sidecars are corrected too.
        SQLite::Statement st(db, "SELECT id, file_rel_path FROM assets WHERE root_asset_id = ?1");
        st.bind(1, root_asset_id);
        while (st.executeStep()) {
            try {
                std::string id = db::row::text(st, 0);
                const bool is_cover = cover && *cover == id;
                // The edit captures its values by copy because sidecars are written after the
                // index commit, when this loop's variables no longer exist.
                sidecars.edit(id, db::row::text(st, 1), [is_cover, now](models::VaultAssetMetaV1& meta) {
                    meta.organization.is_cover = is_cover;
                    meta.updated_at = now;
                });
            } catch (const db::ColumnError&) {
            }
        }
        // Clearing comes before setting; the other way round would wipe the new cover. In a chain
        // A (cover), B, C with `cover` = C, all three rows go to 0 and then C goes to 1.
        SQLite::Statement clear(db, "UPDATE assets SET is_cover = 0, updated_at = ?1 WHERE root_asset_id = ?2");
        clear.bind(1, now);
        clear.bind(2, root_asset_id);
        clear.exec();
        if (cover) {
            // The row is matched by id alone, so the caller must pass a member of this chain.
            SQLite::Statement set(db, "UPDATE assets SET is_cover = 1, updated_at = ?1 WHERE id = ?2");
            set.bind(1, now);
            set.bind(2, *cover);
            set.exec();
        }
    });
}

void restore_lineage_cover(const fs::path& vault_root, SQLite::Database& db, const std::string& root_asset_id,
                           const std::optional<std::string>& cover) {
    commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            restore_lineage_cover_in(db, root_asset_id, cover, sidecars);
            // The count is a dummy result, and the empty entry below means this change adds no
            // undo step. It is itself the operation that restores a cover.
            return 0;
        },
        [](int) { return std::optional<UndoEntry>(); });
}

std::optional<UndoEntry> set_lineage_cover_with_undo_in(SQLite::Database& db, const std::string& asset_id,
                                                        SidecarWrites& sidecars) {
    std::string root;
    std::optional<std::string> previous;
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement find(db, "SELECT root_asset_id FROM assets WHERE id = ?1");
        find.bind(1, asset_id);
        if (!find.executeStep()) throw AppError(fmt::format("Asset not found: {}", asset_id));
        root = db::row::text(find, 0);
        SQLite::Statement current(db, "SELECT id FROM assets WHERE root_asset_id = ?1 AND is_cover = 1 LIMIT 1");
        current.bind(1, root);
        if (current.executeStep()) previous = db::row::text(current, 0);
    });
    // An empty `previous` never equals an id, so a chain without a cover goes on to get one.
    if (previous == asset_id) return std::nullopt;
    restore_lineage_cover_in(db, root, asset_id, sidecars);
    // The first action undoes and the second redoes. If the chain had no cover, `previous` is
    // empty and undoing leaves it without one again.
    return UndoEntry{"设为定稿封面", {LineageCoverAction{root, previous}}, {LineageCoverAction{root, asset_id}}};
}

std::optional<UndoEntry> set_lineage_cover_with_undo(const fs::path& vault_root, SQLite::Database& db,
                                                     const std::string& asset_id) {
    return commit_catalogue_change(
        vault_root, db, [&](SidecarWrites& sidecars) { return set_lineage_cover_with_undo_in(db, asset_id, sidecars); },
        [](const std::optional<UndoEntry>& entry) { return entry; });
}

}  // namespace brevonix::vault
