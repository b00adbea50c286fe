#pragma once
// What makes a folder a vault: `vault.json` at its root and the `assets` folder, with the
// index in the cache folder outside it.
#include <SQLiteCpp/Database.h>

#include <filesystem>

#include "models/vault_manifest.h"
#include "vault/sidecar_walk.h"

namespace brevonix::vault {

struct InitializedVault {
    models::VaultManifestV1 manifest;
    SQLite::Database db;
};

// Turns any folder (missing, empty or not) into a vault and opens its index: creates
// `assets` (and the folder itself), writes a new `vault.json` when there is none (an
// existing one is used exactly as read, never rewritten), inserts the manifest's projects
// and categories that the index lacks, and rebuilds the index from the sidecars when it has
// no asset row but `assets` holds a sidecar. The temporary files that interrupted atomic writes
// left in the vault and its cache folder before this process started are then removed on a
// background thread (`sweep_stale_temp_files_in_background`). Throws AppError: "Failed to create vault assets
// directory: {}", the read or write error of `vault.json`, the JSON reader's message for a
// manifest that does not parse (the file is left untouched), or the index's open error.
//
// A rebuild makes the missing thumbnails before it writes the rows, or, with
// `MissingThumbnails::in_background`, writes the rows at once while make_thumbnails_in_background
// makes the thumbnails beside them on the cores left over, each row getting its thumbnail path
// once the rebuild is done and the file exists (the first open of a large vault the studio did
// not write).
enum class MissingThumbnails { before_rows, in_background };
InitializedVault ensure_vault_initialized(const std::filesystem::path& vault_root,
                                          MissingThumbnails thumbnails = MissingThumbnails::before_rows);

// The vault's folder of work files: inside `assets` (so on the same file system as the stored
// files) but never read as assets. Request bodies wait there until they are ingested.
inline std::filesystem::path vault_working_folder(const std::filesystem::path& vault_root) {
    return vault_root / "assets" / kWorkingFolderName;
}

}  // namespace brevonix::vault
