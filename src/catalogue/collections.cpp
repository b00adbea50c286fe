/*
 * Serves the manifest's collections to readers and saves or deletes prompt templates. Automation
 * settings, smart folders and tag groups are taken from `try_read_vault_manifest`, while templates
 * and kits come from loaders that merge in their separate files. The two template writers work
 * inside `update_vault_manifest` and return only the manifest's own list, so their result can lack
 * records that `read_prompt_templates` shows.
 */
#include "catalogue/collections.h"

#include "common/ids.h"
#include "models/vault_manifest.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

models::AutomationConfig read_automation_config(const fs::path& vault_root) {
    auto manifest = models::try_read_vault_manifest(vault_root);
    // No manifest gives a default-built config, so callers need no separate case for it.
    return manifest ? manifest->automation : models::AutomationConfig{};
}

std::vector<models::PromptTemplateRecord> read_prompt_templates(const fs::path& vault_root) {
    return models::load_merged_prompt_templates(vault_root);
}

std::vector<models::StyleKitRecord> read_style_kits(const fs::path& vault_root) {
    return models::load_merged_style_kits(vault_root);
}

std::vector<models::SmartFolderRecord> read_smart_folders(const fs::path& vault_root) {
    auto manifest = models::try_read_vault_manifest(vault_root);
    return manifest ? manifest->smart_folders : std::vector<models::SmartFolderRecord>{};
}

std::vector<models::TagGroupRecord> read_tag_groups(const fs::path& vault_root) {
    auto manifest = models::try_read_vault_manifest(vault_root);
    return manifest ? manifest->tag_groups : std::vector<models::TagGroupRecord>{};
}

std::vector<models::PromptTemplateRecord> upsert_prompt_template(const fs::path& vault_root,
                                                                 models::PromptTemplateRecord tpl) {
    return models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
        // The callback holds `tpl` by reference: it is prepared first, then copied to its sidecar,
        // and only then moved into the list. Another order would write an unprepared or moved-from
        // record.
        models::prepare_prompt_template_for_save(tpl, now_ms());
        sync_recipe_sidecar(vault_root, tpl);
        models::put_prompt_template_in_list(m.prompt_templates, std::move(tpl));
        return m.prompt_templates;
    });
}

std::vector<models::PromptTemplateRecord> delete_prompt_template(const fs::path& vault_root,
                                                                 std::string_view template_id) {
    return models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) {
        models::remove_prompt_template_from_list(m.prompt_templates, template_id);
        // The sidecar has to go as well, since `read_prompt_templates` merges those files and
        // would otherwise still list the template.
        remove_recipe_sidecar(vault_root, template_id);
        return m.prompt_templates;
    });
}

}  // namespace brevonix::vault
