#include "models/asset_meta.h"

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/path_lock.h"

namespace brevonix::models {

namespace fs = std::filesystem;

fs::path sidecar_path_for(const fs::path& stored_file) {
    return stored_file.parent_path() / kSidecarFileName;
}

std::string sidecar_to_bytes(const VaultAssetMetaV1& meta) { return codec::pretty(meta); }

VaultAssetMetaV1 sidecar_from_bytes(std::string_view bytes) { return codec::parse<VaultAssetMetaV1>(bytes); }

VaultAssetMetaV1 read_sidecar(const fs::path& sidecar) { return sidecar_from_bytes(read_file_bytes(sidecar)); }

void write_sidecar(const fs::path& sidecar, const VaultAssetMetaV1& meta) {
    media::write_atomic_impl(sidecar, sidecar_to_bytes(meta), false);
}

void with_sidecar_lock(const fs::path& sidecar, const std::function<void()>& edit) {
    PathLock lock(sidecar);
    edit();
}

bool update_sidecar(const fs::path& sidecar, const std::function<bool(VaultAssetMetaV1&)>& edit) {
    PathLock lock(sidecar);
    VaultAssetMetaV1 meta = read_sidecar(sidecar);
    if (!edit(meta)) return false;
    write_sidecar(sidecar, meta);
    return true;
}

}  // namespace brevonix::models
