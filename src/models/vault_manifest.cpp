/*
 * Builds, reads and writes a vault's manifest, always as one whole document. The plain read and
 * write functions take no lock, so a caller that changes the manifest must hold a ManifestLock
 * from its read to its write. Opening does this itself: it reads under the lock and creates the
 * manifest there if none exists, so two openers in this process cannot both create one with
 * different ids.
 */
#include "models/vault_manifest.h"

#include <cerrno>
#include <system_error>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::models {

namespace fs = std::filesystem;

fs::path vault_manifest_path(const fs::path& vault_root) { return vault_root / kVaultManifestFileName; }

VaultManifestV1 make_new_vault_manifest(std::string name, std::int64_t created_at) {
    static constexpr const char* kStarterCategories[] = {
        "产品与品牌视觉",
        "概念插画与海报",
        "角色与场景设定",
        "UI 图标与素材",
    };
    VaultManifestV1 m;
    std::int32_t sort_order = 1;
    for (const char* category : kStarterCategories) {
        m.categories.push_back(CategoryRecord{vault::new_prefixed_id("cat"), std::nullopt, category, sort_order++, 0});
    }
    m.smart_folders = default_smart_folders(created_at);
    m.schema_version = kVaultManifestSchemaVersion;
    m.vault_id = vault::new_prefixed_id("vlt");
    m.name = std::move(name);
    m.created_at = created_at;
    return m;
}

std::string vault_name_for_folder(const fs::path& vault_root) {
    // "/a/vault/" names the folder "vault", as "/a/vault" does.
    fs::path p = vault_root;
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    // Still empty for a bare root such as "/", where the loop above stops because no relative part
    // is left.
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return "QuonVault";
    return name;
}

VaultManifestV1 read_vault_manifest(const fs::path& vault_root) {
    std::string bytes;
    try {
        bytes = read_file_bytes(vault_manifest_path(vault_root));
    } catch (const IoError& e) {
        // The system's own message: every vault has its manifest at the same place.
        throw IoError::from_errno(e.error_number());
    }
    return codec::parse<VaultManifestV1>(bytes);
}

std::optional<VaultManifestV1> try_read_vault_manifest(const fs::path& vault_root) {
    // Only these two failures turn into an empty result; other exceptions still reach the caller.
    try {
        return read_vault_manifest(vault_root);
    } catch (const IoError&) {
    } catch (const codec::DecodeError&) {
    }
    return std::nullopt;
}

void write_vault_manifest(const fs::path& vault_root, const VaultManifestV1& manifest) {
    media::write_atomic_impl(vault_manifest_path(vault_root), codec::pretty(manifest), false);
}

namespace {
// One lock per vault whatever spelling of its path a caller uses ("./v", a symlink to it).
fs::path lock_key(const fs::path& vault_root) {
    std::error_code ec;
    // The weak form also resolves a folder that does not exist yet. If resolving fails, the
    // spelling as given serves as the key.
    fs::path canonical = fs::weakly_canonical(vault_root, ec);
    return vault_manifest_path(ec ? vault_root : canonical);
}
}  // namespace

ManifestLock::ManifestLock(const fs::path& vault_root) : lock_(lock_key(vault_root)) {}

VaultManifestV1 open_or_create_vault_manifest(const fs::path& vault_root) {
    ManifestLock lock(vault_root);
    std::string bytes;
    try {
        bytes = read_file_bytes(vault_manifest_path(vault_root));
    } catch (const IoError& e) {
        // Only a missing file may lead to a new manifest. After a permission or disk error one may
        // well exist, and creating here would replace the user's projects and categories.
        if (e.error_number() != ENOENT) throw;
        VaultManifestV1 manifest = make_new_vault_manifest(vault_name_for_folder(vault_root), vault::now_ms());
        write_vault_manifest(vault_root, manifest);
        return manifest;
    }
    // Parsed outside the try block: a damaged manifest is reported to the caller and stays on disk
    // untouched.
    return codec::parse<VaultManifestV1>(bytes);
}

}  // namespace brevonix::models
