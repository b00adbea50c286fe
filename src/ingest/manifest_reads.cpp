#include "ingest/manifest_reads.h"

#include "catalogue/collections.h"
#include "db/cache_dir.h"
#include "models/vault_manifest.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

thread_local ManifestReadsMemo* tl_manifest_reads = nullptr;

ManifestReads read_manifest_parts(const fs::path& vault_root) {
    return ManifestReads{db::local_cache_dir(vault_root), read_automation_config(vault_root)};
}

}  // namespace

bool ManifestReadsMemo::same_file(const FileIdentity& a, const FileIdentity& b) noexcept {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

const ManifestReads& ManifestReadsMemo::get(const fs::path& vault_root) {
    // Looked at before the reads: a manifest replaced while they run is read again next time.
    struct stat st {};
    if (::stat(models::vault_manifest_path(vault_root).c_str(), &st) != 0) {
        identity_.reset();
        reads_ = read_manifest_parts(vault_root);
        return reads_;
    }
    const FileIdentity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    if (identity_ && vault_root_ == vault_root && same_file(*identity_, now)) return reads_;
    reads_ = read_manifest_parts(vault_root);
    vault_root_ = vault_root;
    identity_ = now;
    return reads_;
}

ManifestReadsScope::ManifestReadsScope(ManifestReadsMemo* memo) : previous_(tl_manifest_reads) {
    tl_manifest_reads = memo;
}

ManifestReadsScope::~ManifestReadsScope() { tl_manifest_reads = previous_; }

ManifestReads manifest_reads(const fs::path& vault_root) {
    if (tl_manifest_reads) return tl_manifest_reads->get(vault_root);
    return read_manifest_parts(vault_root);
}

}  // namespace brevonix::vault
