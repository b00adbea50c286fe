/*
 * Edits single collections of the vault manifest and returns the outcome to the caller. Most
 * functions pass a lambda to `update_vault_manifest`; the lambda changes the manifest it is given
 * and returns a copy of the edited list, so the result does not depend on the manifest object. Kit
 * changes touch the kit's sidecar from inside that lambda too. Counting a template use instead
 * takes the lock, reads and writes by itself, because it needs a way out between the read and the
 * write.
 */
#include "catalogue/collection_writers.h"

#include "common/ids.h"
#include "models/vault_manifest.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

std::vector<models::StyleKitRecord> upsert_style_kit(const fs::path& vault_root, models::StyleKitRecord kit) {
    return models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
        // Preparation changes `kit` itself, so it comes first: the sidecar and the list must both
        // receive the prepared record.
        models::prepare_style_kit_for_save(kit, now_ms());
        sync_style_kit_sidecar(vault_root, kit);
        // Moving the kit is the last use of it; the sidecar copy has to be written before this.
        models::put_style_kit_in_list(m.style_kits, std::move(kit));
        return m.style_kits;
    });
}

std::vector<models::StyleKitRecord> delete_style_kit(const fs::path& vault_root, std::string_view kit_id) {
    return models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
        models::remove_style_kit_from_list(m.style_kits, kit_id);
        remove_style_kit_sidecar(vault_root, kit_id);
        return m.style_kits;
    });
}

std::optional<models::PromptTemplateRecord> increment_prompt_template_usage(const fs::path& vault_root,
                                                                            std::string_view template_id,
                                                                            std::uint64_t approved_delta) {
    // Not `update_vault_manifest`: an unknown id must leave the file unwritten.
    models::ManifestLock lock(vault_root);
    models::VaultManifestV1 manifest = models::read_vault_manifest(vault_root);
    const models::PromptTemplateRecord* counted =
        models::count_prompt_template_use(manifest.prompt_templates, template_id, approved_delta, now_ms());
    // Null means that no template matched. Returning here skips the sidecar and the manifest, and
    // the lock is released on the way out.
    if (!counted) return std::nullopt;
    models::PromptTemplateRecord out = *counted;
    sync_recipe_sidecar(vault_root, out);
    models::write_vault_manifest(vault_root, manifest);
    return out;
}

std::vector<models::SmartFolderRecord> upsert_smart_folder(const fs::path& vault_root,
                                                           models::SmartFolderRecord folder) {
    return models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
        models::upsert_smart_folder_in_list(m.smart_folders, std::move(folder), now_ms());
        return m.smart_folders;
    });
}

std::vector<models::SmartFolderRecord> delete_smart_folder(const fs::path& vault_root, std::string_view folder_id) {
    return models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
        models::remove_smart_folder_from_list(m.smart_folders, folder_id);
        return m.smart_folders;
    });
}

std::vector<models::TagGroupRecord> save_tag_groups(const fs::path& vault_root,
                                                    std::vector<models::TagGroupRecord> groups) {
    return models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
        // The prepared list replaces the old one and is what the caller gets back, which may
        // differ from the list sent.
        m.tag_groups = models::prepare_tag_groups_for_save(std::move(groups));
        return m.tag_groups;
    });
}

}  // namespace brevonix::vault
