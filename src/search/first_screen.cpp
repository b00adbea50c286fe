#include "search/first_screen.h"

#include "db/catalogue.h"
#include "db/open.h"
#include "search/asset_query.h"

namespace brevonix::db {

void warm_first_screen(const std::filesystem::path& vault_root) noexcept {
    try {
        PooledDb lease = lease_vault_db(vault_root);
        SQLite::Database& db = *lease;
        (void)count_assets(db);
        (void)count_unassigned_assets(db);
        (void)count_assets_by_provider(db);
        (void)count_assets_by_media_type(db);
        (void)list_catalogue(db);
        AssetFilterQuery first_page;
        (void)query_assets_page(db, first_page, 0, "");
    } catch (...) {
        // The real calls meet the same error and report it.
    }
}

}  // namespace brevonix::db
