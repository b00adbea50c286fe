#pragma once
// Comparing a vault's disposable index with what lies on disk, and repairing it.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::vault {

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

// Quick integrity check, stored files, image thumbnails and sidecars unknown to the index;
// counts describe what was found before any repair. With `repair`, missing image thumbnails
// are made (and recorded in the index) and the index is rebuilt from the sidecars when it
// fails the integrity check or misses sidecars. Without it nothing is changed. Throws
// AppError only when the index's rows cannot be queried.
VaultHealthReport check_and_repair_vault_health(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                bool repair);

VaultStorageHealthInfo vault_storage_health_info(const std::filesystem::path& vault_root);

}  // namespace brevonix::vault
