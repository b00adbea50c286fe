#include "vault/layout.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <optional>

#include "common/errors.h"
#include "db/open.h"
#include "vault/intent_recovery.h"
#include "vault/rebuild.h"
#include "vault/sidecar_walk.h"
#include "vault/temp_sweep.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

void mirror_taxonomies(SQLite::Database& db, const models::VaultManifestV1& manifest) noexcept {
    try {
        SQLite::Statement project(db,
                                  "INSERT OR IGNORE INTO projects (id, name, color, sort_order, created_at, "
                                  "auto_tags_json, parent_id, description) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        for (const auto& p : manifest.projects) {
            try {
                project.reset();
                project.clearBindings();
                project.bind(1, p.id);
                project.bind(2, p.name);
                if (p.color) project.bind(3, *p.color);
                project.bind(4, p.sort_order);
                project.bind(5, p.created_at);
                project.bind(6, codec::compact(p.auto_tags));
                if (p.parent_id) project.bind(7, *p.parent_id);
                if (p.description) project.bind(8, *p.description);
                project.exec();
            } catch (const SQLite::Exception&) {
                // A row the index refuses stays out; the manifest keeps it for the next open.
            }
        }
        SQLite::Statement category(
            db, "INSERT OR IGNORE INTO categories (id, parent_id, name, sort_order) VALUES (?1, ?2, ?3, ?4)");
        for (const auto& c : manifest.categories) {
            try {
                category.reset();
                category.clearBindings();
                category.bind(1, c.id);
                if (c.parent_id) category.bind(2, *c.parent_id);
                category.bind(3, c.name);
                category.bind(4, c.sort_order);
                category.exec();
            } catch (const SQLite::Exception&) {
            }
        }
    } catch (const SQLite::Exception&) {
    }
}

bool index_has_assets(SQLite::Database& db) noexcept {
    try {
        SQLite::Statement st(db, "SELECT COUNT(*) FROM assets");
        return st.executeStep() && st.getColumn(0).getInt64() > 0;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

}  // namespace

InitializedVault ensure_vault_initialized(const fs::path& vault_root, MissingThumbnails thumbnails) {
    // A NUL would cut the path short at the system call: the folder made would be another.
    if (vault_root.native().find('\0') != std::string::npos)
        throw AppError("Failed to create vault assets directory: path contains a NUL byte");
    std::error_code ec;
    fs::create_directories(vault_root / "assets", ec);
    if (ec || !fs::is_directory(vault_root / "assets"))
        throw AppError(fmt::format("Failed to create vault assets directory: {}",
                                   ec ? ec.message() : std::string("Not a directory")));

    models::VaultManifestV1 manifest;
    try {
        manifest = models::open_or_create_vault_manifest(vault_root);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }

    InitializedVault vault{std::move(manifest), db::open_vault_db(vault_root)};
    mirror_taxonomies(vault.db, vault.manifest);
    // Changes a crash cut off are finished before anything reads the index.
    (void)finish_left_intents(vault_root, vault.db);
    if (!index_has_assets(vault.db) && contains_any_meta_sidecar(vault_root / "assets")) {
        try {
            // The thumbnails are made beside the rows, on the cores the rows' writing leaves;
            // their paths go into the index once the rebuild is done with it.
            std::optional<BackgroundThumbnailRowsHeld> rows_held;
            ThumbnailsLater later;
            if (thumbnails == MissingThumbnails::in_background) {
                rows_held.emplace();
                later = [&](std::vector<ThumbnailJob> jobs) {
                    make_thumbnails_in_background(vault_root, std::move(jobs));
                };
            }
            // Nothing else has this index open yet: the rebuild may write it alone.
            rebuild_index_from_disk(vault_root, vault.db, nullptr, later, RebuildBatching{.sole_connection = true});
        } catch (const std::exception&) {
            // The vault opens with an empty index; the user can rebuild it from the menu.
        }
    }
    // Writes cut off by an earlier crash left temporary files in the vault and its cache
    // folder. Walking a large vault takes longer than opening it, so this runs beside it.
    sweep_stale_temp_files_in_background(vault_root);
    return vault;
}

}  // namespace brevonix::vault
