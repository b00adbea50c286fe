#pragma once
// Deleting assets for good: index row (its links, edges and remix intents follow by foreign
// key), asset folder, cached thumbnail, and the layered source project nobody else uses.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brevonix::vault {

// Deletes the assets in order; unknown ids are skipped and not counted. Source projects of
// other assets kept in a deleted asset's folder are first copied into
// "projects-src/<their root id>" and those assets pointed at the copy. The asset's folder
// goes only when it is exactly "assets/YYYY/MM/<asset id>"; otherwise only its stored file
// and `meta.json` are removed. File failures are ignored. Throws AppError with the
// database's text when a look-up or a row deletion fails; assets handled before stay
// deleted.
std::uint64_t permanently_delete_assets(const std::filesystem::path& vault_root, SQLite::Database& db,
                                        const std::vector<std::string>& asset_ids);

}  // namespace brevonix::vault
