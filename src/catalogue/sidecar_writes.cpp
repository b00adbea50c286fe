#include "catalogue/sidecar_writes.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "common/group_flush.h"
#include "common/io_error.h"
#include "db/sql_row.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

std::string failure_text(const std::vector<std::string>& ids, const std::string& first_error) {
    return fmt::format("索引已更新，但 {} 个资产的 meta.json 未能写入（{}：{}），请检查资产库文件夹可写后重试", ids.size(),
                       ids.empty() ? std::string() : ids.front(), first_error);
}

// Transient failures (a full disk being cleared, a file briefly held) often pass.
constexpr int kAttempts = 3;
// Sidecars written at the same time by one flush.
constexpr std::size_t kWriters = 16;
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

IndexSavepoint::IndexSavepoint(SQLite::Database& db) : db_(db) { db_.exec("SAVEPOINT catalogue_part"); }

IndexSavepoint::~IndexSavepoint() {
    if (done_) return;
    try {
        db_.exec("ROLLBACK TO catalogue_part");
        db_.exec("RELEASE catalogue_part");
    } catch (const std::exception&) {
        // the enclosing transaction rolls back when it cannot go on
    }
}

void IndexSavepoint::release() {
    db_.exec("RELEASE catalogue_part");
    done_ = true;
}

void SidecarWrites::edit(const std::string& asset_id, const std::string& file_rel_path, Edit edit) {
    pending_.push_back({asset_id, file_rel_path, std::move(edit), 0});
}

void SidecarWrites::edit_prompts(const std::string& asset_id, const std::string& file_rel_path, Edit edit) {
    pending_.push_back({asset_id, file_rel_path, std::move(edit), 0, true});
}

void SidecarWrites::lineage(const std::string& asset_id, std::int64_t now) {
    pending_.push_back({asset_id, std::nullopt, {}, now});
}

std::vector<IntentAsset> SidecarWrites::intent_assets() const {
    std::vector<IntentAsset> out;
    std::unordered_map<std::string, std::size_t> slot;
    for (const auto& p : pending_) {
        auto [it, added] = slot.try_emplace(p.asset_id, out.size());
        if (added) out.push_back({.id = p.asset_id});
        IntentAsset& a = out[it->second];
        if (p.file_rel_path) {
            (p.prompts ? a.prompts : a.organization) = true;
            if (!a.file_rel_path) a.file_rel_path = p.file_rel_path;
        } else {
            a.lineage = true;
        }
    }
    return out;
}

void SidecarWrites::flush(SQLite::Database& db) {
    // Every edit of one sidecar is applied in one read-modify-write, in the order queued.
    struct Group {
        std::string asset_id;
        std::string file_rel_path;
        std::vector<Edit> edits;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    std::vector<std::string> failed;
    std::string first_error;
    auto fail = [&](const std::string& id, const std::string& error) {
        if (failed.empty()) first_error = error;
        failed.push_back(id);
    };

    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& p : pending) {
        std::string rel;
        Edit edit = std::move(p.edit);
        if (p.file_rel_path) {
            rel = std::move(*p.file_rel_path);
        } else {
            // Lineage copies read the index now, after the commit, on this thread's connection.
            std::optional<LineageRow> row;
            try {
                row = read_lineage_row(db, p.asset_id);
            } catch (const std::exception& e) {
                fail(p.asset_id, e.what());
                continue;
            }
            if (!row) continue;  // the asset is gone: no sidecar to follow it
            rel = row->file_rel_path;
            edit = [row = std::move(*row), now = p.now](models::VaultAssetMetaV1& meta) {
                meta.root_asset_id = row.root;
                meta.origin_type = row.origin;
                meta.lineage_parents = row.parents;
                meta.organization.is_cover = row.is_cover;
                meta.organization.source_project_rel_path = row.source_project;
                meta.updated_at = now;
            };
        }
        auto [it, added] = group_of.try_emplace(rel, groups.size());
        if (added) groups.push_back({p.asset_id, rel, {}});
        groups[it->second].edits.push_back(std::move(edit));
    }

    // The files are written side by side, each by one thread only. Several of them reach the
    // disk in one flush of the file system at the end rather than a sync each, which the disk
    // would serve one after the other.
    std::mutex failures_mutex;
    std::atomic<std::size_t> next{0};
    std::optional<media::GroupFlush> shared_flush;
    if (groups.size() > 1) {
        try {
            shared_flush.emplace(root_);
        } catch (const IoError&) {
            // each write then syncs itself
        }
    }
    auto work = [&] {
        const media::DeferredFlushScope deferred(shared_flush ? &*shared_flush : nullptr);
        for (std::size_t i = next++; i < groups.size(); i = next++) {
            if (auto error = rewrite(groups[i].file_rel_path, groups[i].edits)) {
                std::lock_guard lock(failures_mutex);
                fail(groups[i].asset_id, *error);
            }
        }
    };
    const std::size_t workers = std::min<std::size_t>(groups.size(), kWriters);
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
    }
    if (shared_flush) {
        try {
            shared_flush->flush();
        } catch (const IoError& e) {
            // What was written may not be on disk: no sidecar counts as written.
            failed.clear();
            for (const auto& group : groups) fail(group.asset_id, e.what());
        }
    }
    if (!failed.empty()) throw SidecarWriteError(std::move(failed), first_error);
}

std::optional<std::string> SidecarWrites::rewrite(const std::string& file_rel_path,
                                                  const std::vector<Edit>& edits) const {
    std::optional<std::string> error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kBackoff[attempt - 1]);
        try {
            // A stored path that leaves the vault names no sidecar of ours.
            const auto stored = resolve_vault_path(root_, file_rel_path);
            if (!stored || !stored->has_parent_path()) return std::nullopt;
            models::update_sidecar(models::sidecar_path_for(*stored), [&](models::VaultAssetMetaV1& meta) {
                for (const auto& edit : edits) edit(meta);
                return true;
            });
            return std::nullopt;
        } catch (const IoError& e) {
            if (e.error_number() == ENOENT) return std::nullopt;  // an asset without a sidecar
            error = e.what();
        } catch (const codec::DecodeError&) {
            return std::nullopt;  // a damaged sidecar is the health check's to repair, not ours to overwrite
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    return error;
}

}  // namespace brevonix::vault
