/*
 * Merges a patch of JSON values into an asset's sidecar, and uses that to store the stage overlay.
 * The index row only supplies the asset's file path, from which the sidecar path is derived; the
 * sidecar is then read, changed and written under its lock. The row's time is updated last, once
 * the sidecar has been written, so a failure before that leaves the row as it was.
 */
#include "catalogue/extra_meta.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "db/sql_row.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

void merge_asset_extra_meta(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                            const std::map<std::string, codec::json>& patch) {
    if (patch.empty()) return;
    std::string rel;
    try {
        SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("找不到资产 {}: {}", asset_id, "Query returned no rows"));
        rel = db::row::text(st, 0);
    } catch (const SQLite::Exception& e) {
        throw AppError(fmt::format("找不到资产 {}: {}", asset_id, e.what()));
    } catch (const db::ColumnError& e) {
        throw AppError(fmt::format("找不到资产 {}: {}", asset_id, e.what()));
    }
    const auto stored = resolve_vault_path(vault_root, rel);
    if (!stored || !stored->has_parent_path()) throw AppError(fmt::format("无效资产目录：{}", rel));
    const fs::path sidecar = models::sidecar_path_for(*stored);

    // One time is taken for both the sidecar and the row, so the two agree after a complete merge.
    const std::int64_t now = now_ms();
    // The lock spans the read as well as the write; two merges that read the same old bytes would
    // otherwise drop one patch.
    models::with_sidecar_lock(sidecar, [&] {
        std::string bytes;
        try {
            bytes = read_file_bytes(sidecar);
        } catch (const std::exception& e) {
            throw AppError(fmt::format("读取资产侧车失败 ({}): {}", sidecar.string(), e.what()));
        }
        models::VaultAssetMetaV1 meta;
        try {
            meta = models::sidecar_from_bytes(bytes);
        } catch (const codec::DecodeError& e) {
            throw AppError(fmt::format("解析资产侧车失败 ({}): {}", sidecar.string(), e.what()));
        }
        codec::json extra = meta.extra_meta && meta.extra_meta->is_object() ? *meta.extra_meta : codec::json::object();
        // The merge is shallow: a patched key gets the new value whole. With {"a":1,"b":{"x":1}}
        // stored, the patch {"b":{"y":2}} gives {"a":1,"b":{"y":2}}, so "x" is gone.
        for (const auto& [key, value] : patch) extra[key] = value;
        meta.extra_meta = std::move(extra);
        meta.updated_at = now;
        try {
            models::write_sidecar(sidecar, meta);
        } catch (const std::exception& e) {
            throw AppError(e.what());
        }
    });

    try {
        SQLite::Statement st(db, "UPDATE assets SET updated_at = ?1 WHERE id = ?2");
        st.bind(1, now);
        st.bind(2, asset_id);
        st.exec();
    } catch (const SQLite::Exception&) {
        // The sidecar holds the change; the row's time catches up at the next edit.
    }
}

models::StageOverlaySpec update_stage_overlay(const fs::path& vault_root, SQLite::Database& db,
                                              const std::string& asset_id, models::StageOverlaySpec overlay) {
    // Stamped before it is serialised, so the returned overlay carries the same time as the stored
    // one.
    overlay.updated_at = now_ms();
    merge_asset_extra_meta(vault_root, db, asset_id, {{std::string(kStageOverlayKey), codec::to_value(overlay)}});
    return overlay;
}

}  // namespace brevonix::vault
