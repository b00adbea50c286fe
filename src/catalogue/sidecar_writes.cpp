#include "catalogue/sidecar_writes.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/io_error.h"
#include "db/sql_row.h"
#include "vault/paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

std::string failure_text(const std::vector<std::string>& ids, const std::string& first_error) {
    return fmt::format("索引已更新，但 {} 个资产的 meta.json 未能写入（{}：{}），请检查资产库文件夹可写后重试", ids.size(),
                       ids.empty() ? std::string() : ids.front(), first_error);
}

// Transient failures (a full disk being cleared, a file briefly held) often pass.
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kBackoff[kAttempts - 1] = {std::chrono::milliseconds(10),
                                                               std::chrono::milliseconds(50)};

struct LineageRow {
    std::string file_rel_path;
    std::string root;
    std::string origin;
    bool is_cover = false;
    std::optional<std::string> source_project;
    std::vector<models::LineageParentRef> parents;
};

// Nothing when the asset has no row any more.
std::optional<LineageRow> read_lineage_row(SQLite::Database& db, const std::string& asset_id) {
    return db::sqlite_errors_as_app_errors([&]() -> std::optional<LineageRow> {
        SQLite::Statement row(db,
                              "SELECT file_rel_path, root_asset_id, origin_type, is_cover, source_project_rel_path "
                              "FROM assets WHERE id = ?1");
        row.bind(1, asset_id);
        if (!row.executeStep()) return std::nullopt;
        LineageRow r{db::row::text(row, 0), db::row::text(row, 1), db::row::text(row, 2), db::row::i64(row, 3) != 0,
                     db::row::opt_text(row, 4), {}};
        SQLite::Statement edges(db, "SELECT parent_asset_id, edge_type FROM asset_edges WHERE child_asset_id = ?1");
        edges.bind(1, asset_id);
        while (edges.executeStep()) r.parents.push_back({db::row::text(edges, 0), db::row::text(edges, 1)});
        return r;
    });
}

}  // namespace

SidecarWriteError::SidecarWriteError(std::vector<std::string> asset_ids, const std::string& first_error)
    : AppError(failure_text(asset_ids, first_error)), asset_ids_(std::move(asset_ids)) {}

IndexWrite::IndexWrite(SQLite::Database& db) {
    if (sqlite3_get_autocommit(db.getHandle()) != 0) tx_.emplace(db, SQLite::TransactionBehavior::IMMEDIATE);
}

void IndexWrite::commit() {
    if (tx_) tx_->commit();
}

void SidecarWrites::edit(const std::string& asset_id, const std::string& file_rel_path, Edit edit) {
    pending_.push_back({asset_id, file_rel_path, std::move(edit), 0});
}

void SidecarWrites::lineage(const std::string& asset_id, std::int64_t now) {
    pending_.push_back({asset_id, std::nullopt, {}, now});
}

void SidecarWrites::flush(SQLite::Database& db) {
    std::vector<std::string> failed;
    std::string first_error;
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& p : pending) {
        std::optional<std::string> error;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(kBackoff[attempt - 1]);
            try {
                std::string rel;
                Edit edit = p.edit;
                if (!p.file_rel_path) {
                    auto row = read_lineage_row(db, p.asset_id);
                    if (!row) break;  // the asset is gone: no sidecar to follow it
                    rel = row->file_rel_path;
                    edit = [row = std::move(*row), now = p.now](models::VaultAssetMetaV1& meta) {
                        meta.root_asset_id = row.root;
                        meta.origin_type = row.origin;
                        meta.lineage_parents = row.parents;
                        meta.organization.is_cover = row.is_cover;
                        meta.organization.source_project_rel_path = row.source_project;
                        meta.updated_at = now;
                    };
                } else {
                    rel = *p.file_rel_path;
                }
                // A stored path that leaves the vault names no sidecar of ours.
                const auto stored = resolve_vault_path(root_, rel);
                if (!stored || !stored->has_parent_path()) break;
                models::update_sidecar(models::sidecar_path_for(*stored), [&](models::VaultAssetMetaV1& meta) {
                    edit(meta);
                    return true;
                });
                error.reset();
                break;
            } catch (const IoError& e) {
                if (e.error_number() == ENOENT) {
                    error.reset();
                    break;  // an asset without a sidecar: nothing to keep in line
                }
                error = e.what();
            } catch (const codec::DecodeError&) {
                error.reset();
                break;  // a damaged sidecar is the health check's to repair, not ours to overwrite
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        if (error) {
            if (failed.empty()) first_error = *error;
            failed.push_back(p.asset_id);
        }
    }
    if (!failed.empty()) throw SidecarWriteError(std::move(failed), first_error);
}

}  // namespace brevonix::vault
