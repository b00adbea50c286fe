#pragma once
// The first phase of an index rebuild: every sidecar under `assets`, listed, read and parsed
// once by a few threads at a time, with where its stored file is, whether its thumbnail is in
// the cache, and its row ready to be written. No sidecar is read twice.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/asset_meta.h"
#include "vault/rebuild_rows.h"

namespace brevonix::vault {

// Why a sidecar yields no asset at all.
enum class SidecarProblem {
    none,
    unreadable,    // the file cannot be read
    not_json,      // its text is no JSON
    wrong_record,  // JSON, but not an asset's record
};

// What the rebuild keeps of one sidecar.
struct ScannedAsset {
    std::string folder;  // native path text of the sidecar's folder
    SidecarProblem problem = SidecarProblem::none;  // when set, nothing below is
    std::string id;
    std::int64_t source_created_at = 0;
    std::int64_t ingested_at = 0;
    std::vector<models::LineageParentRef> lineage_parents;
    std::optional<StoredFile> stored;  // set when the sidecar may be indexed
    std::unique_ptr<AssetRow> row;     // set with `stored`
    bool has_thumb = false;            // "{id}.webp" is in the cache's thumbs folder
    bool pending_marker = false;       // the folder still holds the ingest's pending marker
};

// Every sidecar below `vault_root/assets`, in the order `collect_all_meta_sidecars` finds them
// (same folders skipped, same link rules). One that cannot be read or parsed comes with its
// `problem` and its folder only. The stored
// file must be named by one plain path component, exist, and lie inside the vault once links
// are resolved; otherwise `stored` stays empty. `threads` folders are listed at a time (at
// least one). Unreadable folders are skipped; throws only what allocation throws.
std::vector<std::unique_ptr<ScannedAsset>> scan_vault_assets(const std::filesystem::path& vault_root,
                                                             const std::filesystem::path& thumbs_dir, unsigned threads);

// The thread count the rebuild uses: the machine's cores, at most eight.
unsigned rebuild_thread_count();

}  // namespace brevonix::vault
