#include "vault/deletion.h"

#include <SQLiteCpp/Statement.h>

#include <optional>

#include <SQLiteCpp/Transaction.h>

#include "catalogue/intent_journal.h"
#include "catalogue/sidecar_sync.h"
#include "catalogue/sidecar_writes.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "db/sql_row.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProjectsSrc = "projects-src";

bool all_digits(const std::string& s, std::size_t n) {
    return s.size() == n && s.find_first_not_of("0123456789") == std::string::npos;
}

// True for the folder layout of an ingested asset, "assets/YYYY/MM/<asset id>".
bool is_own_asset_folder(const std::string& folder_rel, const std::string& asset_id) {
    std::vector<std::string> parts;
    for (const auto& p : fs::path(folder_rel)) parts.push_back(p.string());
    return parts.size() == 4 && parts[0] == "assets" && all_digits(parts[1], 4) && all_digits(parts[2], 2) &&
           parts[3] == asset_id;
}

struct Rescue {
    std::string id;
    std::string root_asset_id;
    std::string source_rel;
};

// Other assets whose source project lies inside `folder_rel`: the prefix is compared
// exactly (no pattern characters from the path).
std::vector<Rescue> rescue_candidates(SQLite::Database& db, const std::string& asset_id, const std::string& prefix) {
    std::vector<Rescue> out;
    try {
        SQLite::Statement st(db,
                             "SELECT id, root_asset_id, source_project_rel_path FROM assets WHERE id != ?1 AND "
                             "substr(source_project_rel_path, 1, length(?2)) = ?2");
        st.bind(1, asset_id);
        st.bind(2, prefix);
        while (st.executeStep()) {
            try {
                out.push_back({db::row::text(st, 0), db::row::text(st, 1), db::row::text(st, 2)});
            } catch (const db::ColumnError&) {
            }
        }
    } catch (const SQLite::Exception&) {
        // Nothing rescued; the folder still goes.
    }
    return out;
}

// Copies the source project out of the folder about to go and points the asset at the copy;
// its sidecar follows once the deletion committed.
void rescue_source_project(const fs::path& vault_root, SQLite::Database& db, const Rescue& r, std::int64_t now,
                           SidecarWrites& sidecars) {
    const auto source = resolve_vault_path(vault_root, r.source_rel);
    std::error_code ec;
    if (!source || !fs::exists(*source, ec)) return;
    // The root id names a folder; one that is no plain name would put the copy elsewhere.
    if (!is_plain_file_name(r.root_asset_id)) return;
    const fs::path target_dir = vault_root / kProjectsSrc / r.root_asset_id;
    fs::create_directories(target_dir, ec);
    const std::string name = source->filename().string();
    const fs::path target = target_dir / (text::is_valid_utf8(name) && !name.empty() ? name : "rescued.psd");
    if (!fs::exists(fs::symlink_status(target, ec))) fs::copy_file(*source, target, ec);
    const auto new_rel = vault_relative_text(vault_root, target);
    if (!new_rel) return;
    try {
        SQLite::Statement st(db, "UPDATE assets SET source_project_rel_path = ?1, updated_at = ?2 WHERE id = ?3");
        st.bind(1, *new_rel);
        st.bind(2, now);
        st.bind(3, r.id);
        st.exec();
    } catch (const SQLite::Exception&) {
        return;
    }
    sidecars.lineage(r.id, now);
}

void remove_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The files of an asset whose row is gone: its folder when it is exactly the usual
// "assets/YYYY/MM/<asset id>", else only its stored file and sidecar; then its cached
// thumbnail. Only a stored path that stays inside the vault names files this may touch.
void remove_asset_files(const fs::path& vault_root, const std::string& id, const std::string& file_rel) {
    const auto stored = resolve_vault_path(vault_root, file_rel);
    std::optional<std::string> folder_rel;
    if (stored) folder_rel = vault_relative_text(vault_root, stored->parent_path());
    if (stored && folder_rel) {
        if (is_own_asset_folder(*folder_rel, id)) {
            std::error_code ec;
            fs::remove_all(stored->parent_path(), ec);
        } else {
            // A folder outside the usual layout may hold other assets' files.
            remove_file(*stored);
            remove_file(models::sidecar_path_for(*stored));
        }
    }
    // The cached thumbnail only: a stored thumbnail path is never joined onto the vault.
    if (is_plain_file_name(id + ".webp")) remove_file(db::thumbs_dir(vault_root) / (id + ".webp"));
}

// A rescued copy in "projects-src" that no asset uses any more goes with its last user.
void remove_unused_source_project(const fs::path& vault_root, SQLite::Database& db,
                                  const std::optional<std::string>& source_project) {
    if (!source_project || !source_project->starts_with(std::string(kProjectsSrc) + "/")) return;
    try {
        SQLite::Statement st(db, "SELECT COUNT(*) FROM assets WHERE source_project_rel_path = ?1");
        st.bind(1, *source_project);
        if (st.executeStep() && st.getColumn(0).getInt64() == 0)
            if (auto path = resolve_vault_path(vault_root, *source_project)) remove_file(*path);
    } catch (const SQLite::Exception&) {
        // unsure whether someone still uses it: keep the file
    }
}

bool has_row(SQLite::Database& db, const std::string& id) {
    SQLite::Statement st(db, "SELECT 1 FROM assets WHERE id = ?1");
    st.bind(1, id);
    return st.executeStep();
}

// The files of a committed deletion: the deleted assets' files, the rescued assets' sidecars
// from the index, the unused rescued copies. Files already gone are no failure, so a cut
// deletion is finished by running this again. False when a sidecar could not be written.
bool remove_deleted_files(const fs::path& vault_root, SQLite::Database& db, const std::vector<IntentAsset>& assets) {
    bool all = true;
    for (const auto& a : assets) {
        if (a.deleted && a.file_rel_path) remove_asset_files(vault_root, a.id, *a.file_rel_path);
        if (!a.deleted && a.lineage) {
            try {
                (void)write_sidecar_from_row(vault_root, db, a.id, {.lineage = true});
            } catch (const std::exception&) {
                all = false;
            }
        }
    }
    for (const auto& a : assets)
        if (a.deleted) remove_unused_source_project(vault_root, db, a.source_project_rel_path);
    return all;
}

}  // namespace

std::uint64_t permanently_delete_assets(const fs::path& vault_root, SQLite::Database& db,
                                        const std::vector<std::string>& asset_ids) {
    const std::int64_t now = now_ms();
    std::vector<IntentAsset> doomed;
    std::exception_ptr failure;
    SidecarWrites sidecars(vault_root);
    std::optional<Intent> intent;
    // Every row in one transaction under one intent record, so that a cut leaves no asset
    // whose row is gone while its files stay (a rebuild would bring it back). An asset that
    // fails is rolled back alone and ends the list; the ones before it are deleted.
    db::sqlite_errors_as_app_errors([&] {
        IndexWrite tx(db);
        for (const auto& id : asset_ids) {
            const std::size_t queued = sidecars.size();
            try {
                IndexSavepoint savepoint(db);
                SQLite::Statement st(db, "SELECT file_rel_path, source_project_rel_path FROM assets WHERE id = ?1");
                st.bind(1, id);
                if (!st.executeStep()) continue;
                IntentAsset gone{.id = id, .file_rel_path = db::row::text(st, 0), .deleted = true};
                gone.source_project_rel_path = db::row::opt_text(st, 1);

                if (const auto stored = resolve_vault_path(vault_root, *gone.file_rel_path))
                    if (const auto folder_rel = vault_relative_text(vault_root, stored->parent_path()))
                        for (const auto& r : rescue_candidates(db, id, *folder_rel + "/"))
                            rescue_source_project(vault_root, db, r, now, sidecars);

                SQLite::Statement del(db, "DELETE FROM assets WHERE id = ?1");
                del.bind(1, id);
                del.exec();
                savepoint.release();
                doomed.push_back(std::move(gone));
            } catch (const std::exception&) {
                sidecars.truncate(queued);
                failure = std::current_exception();
                break;
            }
        }
        std::vector<IntentAsset> named = doomed;
        for (auto& a : sidecars.intent_assets()) named.push_back(std::move(a));
        if (!named.empty()) intent.emplace(vault_root, kIntentDeletion, std::move(named));
        tx.commit();
        if (intent && tx.owns_transaction()) intent->committed();
    });

    bool written = true;
    try {
        sidecars.flush(db);
    } catch (const SidecarWriteError&) {
        written = false;  // the record stays: the next start or health check writes them
    }
    for (const auto& a : doomed) remove_asset_files(vault_root, a.id, *a.file_rel_path);
    for (const auto& a : doomed) remove_unused_source_project(vault_root, db, a.source_project_rel_path);
    if (intent && written) intent->done();
    if (failure) std::rethrow_exception(failure);
    return doomed.size();
}

bool finish_deletion_intent(const fs::path& vault_root, SQLite::Database& db, const IntentRecord& record) {
    // Committed when the record says so, or when none of the deleted assets has a row: they
    // all had one when the record was written, and only the deletion's commit removes them
    // all (the record may have been cut off between the commit and its rewrite).
    bool committed = record.committed;
    bool any_deleted = false;
    if (!committed) {
        committed = true;
        for (const auto& a : record.assets) {
            if (!a.deleted) continue;
            any_deleted = true;
            if (has_row(db, a.id)) committed = false;
        }
        committed = committed && any_deleted;
    }
    if (committed) return remove_deleted_files(vault_root, db, record.assets);
    // Not committed: no file was touched, but the rescued assets' rows read back their
    // sidecars in case the index says more.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const auto& a : record.assets)
        if (!a.deleted) (void)read_row_back_from_sidecar(vault_root, db, a.id);
    tx.commit();
    return true;
}

}  // namespace brevonix::vault
