#pragma once
// Comparing a vault's disposable index with what lies on disk, and repairing it.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::vault {

// A sidecar that the index cannot take in, and why: "unreadable" (the file cannot be read),
// "not_json" (its text is no JSON), "wrong_record" (JSON, but not an asset's record) or
// "missing_file" (its stored file is missing, or lies outside the vault).
struct UnindexableSidecar {
    static constexpr std::string_view kRecordName = "UnindexableSidecar";
    std::string path;  // relative to the vault root, "/" separated
    std::string reason;

    template <class F>
    void fields(F& f) {
        f.req("path", path);
        f.req("reason", reason);
    }
};

struct VaultHealthReport {
    static constexpr std::string_view kRecordName = "VaultHealthReport";
    bool sqlite_integrity_ok = false;
    std::uint64_t total_db_assets = 0;
    std::uint64_t total_disk_sidecars = 0;
    std::vector<std::string> missing_original_files;
    std::uint64_t missing_thumbnails = 0;
    std::uint64_t orphan_disk_sidecars = 0;
    std::uint64_t repaired_thumbnails = 0;
    std::uint64_t repaired_index_count = 0;
    std::vector<UnindexableSidecar> unindexable_sidecars;  // in the walk's order

    template <class F>
    void fields(F& f) {
        f.req("sqlite_integrity_ok", sqlite_integrity_ok);
        f.req("total_db_assets", total_db_assets);
        f.req("total_disk_sidecars", total_disk_sidecars);
        f.req("missing_original_files", missing_original_files);
        f.req("missing_thumbnails", missing_thumbnails);
        f.req("orphan_disk_sidecars", orphan_disk_sidecars);
        f.req("repaired_thumbnails", repaired_thumbnails);
        f.req("repaired_index_count", repaired_index_count);
        f.req("unindexable_sidecars", unindexable_sidecars);
    }
};

// Where a vault and its index live, and whether the vault sits in a synchronised or network
// folder.
struct VaultStorageHealthInfo {
    static constexpr std::string_view kRecordName = "VaultStorageHealthInfo";
    std::string vault_path;
    bool is_cache_isolated = false;
    bool is_cloud_or_nas = false;
    std::string storage_hint;

    template <class F>
    void fields(F& f) {
        f.req("vault_path", vault_path);
        f.req("is_cache_isolated", is_cache_isolated);
        f.req("is_cloud_or_nas", is_cloud_or_nas);
        f.req("storage_hint", storage_hint);
    }
};

// Quick integrity check, stored files, image thumbnails, sidecars unknown to the index and
// sidecars that no rebuild can index (named with their reason); counts describe what was found
// before any repair. With `repair`, missing image thumbnails are made (and recorded in the
// index), the unindexable sidecars are written to the vault's log, and the index is rebuilt
// from the sidecars when it fails the integrity check or misses a sidecar that a rebuild would
// index: sidecars that can never be indexed (and ingests still under way) cause no rebuild, so
// a repeated repair of the same vault does not rebuild again. Without `repair` nothing is
// changed. Throws AppError only when the index's rows cannot be queried.
VaultHealthReport check_and_repair_vault_health(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                bool repair);

VaultStorageHealthInfo vault_storage_health_info(const std::filesystem::path& vault_root);

}  // namespace brevonix::vault
