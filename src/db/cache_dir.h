#pragma once
// Where a vault's derived data lives: one cache folder per vault, outside the vault, named by
// the vault's own id so that it follows the vault when the folder is moved. These functions
// only compute paths; nothing is created, read or removed in the cache folder here.
#include <filesystem>
#include <string>

namespace brevonix::db {

// The name of the vault's cache folder: the sanitised `vault_id` of `vault.json`, or
// "vlt_" and 20 hex characters of the SHA-256 of the vault's canonical path when the
// manifest yields no usable id. `vault.json` is read again at every call.
std::string cache_key_for_vault(const std::filesystem::path& vault_root);

// The cache folder, first rule that applies:
//   BREVONIX_HOME (valid UTF-8, not blank)   <trimmed BREVONIX_HOME>/cache/<key>
//   XDG_CACHE_HOME (absolute) or HOME        ${XDG_CACHE_HOME:-$HOME/.cache}/brevonix/<key>
//   otherwise                                <vault>/.local-cache
std::filesystem::path local_cache_dir(const std::filesystem::path& vault_root);

// The cache folder's `index.db`, `thumbs` and `vault.log`.
std::filesystem::path db_file_path(const std::filesystem::path& vault_root);
std::filesystem::path thumbs_dir(const std::filesystem::path& vault_root);
std::filesystem::path vault_log_path(const std::filesystem::path& vault_root);

// The folder an older layout kept inside the vault; the index opener empties it into the
// cache folder.
std::filesystem::path legacy_cache_dir(const std::filesystem::path& vault_root);

}  // namespace brevonix::db
