#include "search/first_screen.h"

#include "db/catalogue.h"
#include "db/open.h"
#include "search/asset_query.h"

namespace brevonix::db {

void warm_first_screen(const std::filesystem::path& vault_root) noexcept {
    // As the overview does, the catalogue lists are read on a connection of their own beside
    // the totals; the first page is the interface's default, one row per lineage chain.
    std::future<CatalogueLists> catalogue;
    try {
        catalogue = list_catalogue_apart(vault_root);
    } catch (...) {
        // No second thread: the totals and the page are still read below.
    }
    try {
        PooledDb lease = lease_vault_db(vault_root);
        SQLite::Database& db = *lease;
        (void)count_assets(db);
        (void)count_unassigned_assets(db);
        (void)count_assets_by_provider(db);
        (void)count_assets_by_media_type(db);
        AssetFilterQuery first_page;
        first_page.collapse_lineage = true;
        (void)query_assets_page(db, first_page, 0, "");
    } catch (...) {
        // The real calls meet the same error and report it.
    }
    try {
        if (catalogue.valid()) (void)catalogue.get();
    } catch (...) {
    }
}

}  // namespace brevonix::db
