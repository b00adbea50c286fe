#pragma once
// What every ingest reads from the vault's `vault.json`: the name of the vault's cache folder
// and the organiser's settings. Both parse the whole manifest (every project, smart folder and
// template), which in a vault of many projects cost an import more than anything else it read
// per file. Inside a ManifestReadsScope they are read once and kept while `vault.json` stays
// the same file with the same size and modification time, so that a change of the settings
// during an import still reaches the files after it.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "models/automation_config.h"

namespace brevonix::vault {

struct ManifestReads {
    std::filesystem::path cache_dir;        // db::local_cache_dir
    models::AutomationConfig automation;    // read_automation_config
};

// The reads of one vault kept for the ingests of one thread.
class ManifestReadsMemo {
public:
    const ManifestReads& get(const std::filesystem::path& vault_root);

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
    };
    static bool same_file(const FileIdentity& a, const FileIdentity& b) noexcept;

    std::filesystem::path vault_root_;
    std::optional<FileIdentity> identity_;
    ManifestReads reads_;
};

// While alive, manifest_reads on this thread keeps its reads in `memo`; scopes nest.
class ManifestReadsScope {
public:
    explicit ManifestReadsScope(ManifestReadsMemo* memo);
    ~ManifestReadsScope();
    ManifestReadsScope(const ManifestReadsScope&) = delete;
    ManifestReadsScope& operator=(const ManifestReadsScope&) = delete;

private:
    ManifestReadsMemo* previous_;
};

// The reads for an ingest into `vault_root`: kept ones from this thread's scope when
// `vault.json` is unchanged since they were read, else read now. Outside a scope, always
// read now.
ManifestReads manifest_reads(const std::filesystem::path& vault_root);

}  // namespace brevonix::vault
