#include "catalogue/collections.h"

#include "models/vault_manifest.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

models::AutomationConfig read_automation_config(const fs::path& vault_root) {
    auto manifest = models::try_read_vault_manifest(vault_root);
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

}  // namespace brevonix::vault
