#include "vault/deletion.h"

#include <SQLiteCpp/Statement.h>

#include <optional>

#include "catalogue/lineage_cover.h"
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

void rescue_source_project(const fs::path& vault_root, SQLite::Database& db, const Rescue& r, std::int64_t now) {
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
    }
    sync_lineage_fields_to_sidecar(vault_root, db, r.id, now);
}

void remove_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

std::uint64_t permanently_delete_assets(const fs::path& vault_root, SQLite::Database& db,
                                        const std::vector<std::string>& asset_ids) {
    const std::int64_t now = now_ms();
    const fs::path thumbs = db::thumbs_dir(vault_root);
    std::uint64_t count = 0;
    for (const auto& id : asset_ids) {
        std::string file_rel;
        std::optional<std::string> source_project;
        bool found = db::sqlite_errors_as_app_errors([&] {
            SQLite::Statement st(db,
                                 "SELECT file_rel_path, thumb_rel_path, source_project_rel_path FROM assets "
                                 "WHERE id = ?1");
            st.bind(1, id);
            if (!st.executeStep()) return false;
            file_rel = db::row::text(st, 0);
            source_project = db::row::opt_text(st, 2);
            return true;
        });
        if (!found) continue;

        // Only a stored path that stays inside the vault names files this call may touch.
        const auto stored = resolve_vault_path(vault_root, file_rel);
        std::optional<std::string> folder_rel;
        if (stored) folder_rel = vault_relative_text(vault_root, stored->parent_path());
        if (folder_rel)
            for (const auto& r : rescue_candidates(db, id, *folder_rel + "/"))
                rescue_source_project(vault_root, db, r, now);

        db::sqlite_errors_as_app_errors([&] {
            SQLite::Statement del(db, "DELETE FROM assets WHERE id = ?1");
            del.bind(1, id);
            del.exec();
        });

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
        if (is_plain_file_name(id + ".webp")) remove_file(thumbs / (id + ".webp"));

        if (source_project && source_project->starts_with(std::string(kProjectsSrc) + "/")) {
            try {
                SQLite::Statement st(db, "SELECT COUNT(*) FROM assets WHERE source_project_rel_path = ?1");
                st.bind(1, *source_project);
                if (st.executeStep() && st.getColumn(0).getInt64() == 0)
                    if (auto path = resolve_vault_path(vault_root, *source_project)) remove_file(*path);
            } catch (const SQLite::Exception&) {
                // unsure whether someone still uses it: keep the file
            }
        }
        ++count;
    }
    return count;
}

}  // namespace brevonix::vault
