#pragma once
// Deleting assets for good: index row (its links, edges and remix intents follow by foreign
// key), asset folder, cached thumbnail, and the layered source project nobody else uses.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/intent_journal.h"

namespace brevonix::vault {

// Deletes the assets in order; unknown ids are skipped and not counted. Source projects of
// other assets kept in a deleted asset's folder are first copied into
// "projects-src/<their root id>" and those assets pointed at the copy. The asset's folder
// goes only when it is exactly "assets/YYYY/MM/<asset id>"; otherwise only its stored file
// and `meta.json` are removed. The rows go in one transaction, under an intent record that
// stays until the last file is gone. File failures are ignored. Throws AppError with the
// database's text when a look-up or a row deletion fails; assets handled before stay
// deleted.
std::uint64_t permanently_delete_assets(const std::filesystem::path& vault_root, SQLite::Database& db,
                                        const std::vector<std::string>& asset_ids);

// Finishes a deletion's intent record left behind by a crash: once the rows are known gone,
// forward (the files are removed, rescued assets' sidecars written from the index);
// otherwise back (nothing was removed; rescued rows read their sidecars again). False when a
// sidecar could not be written (the record must stay). Throws AppError with the database's
// text.
bool finish_deletion_intent(const std::filesystem::path& vault_root, SQLite::Database& db,
                            const IntentRecord& record);

}  // namespace brevonix::vault
