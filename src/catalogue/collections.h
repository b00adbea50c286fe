#pragma once
// The library collections kept in `vault.json`, read for display. Each reader falls back to
// its default (empty lists, both automation switches on) when the manifest is missing,
// unreadable or invalid; none of them fails.
#include <filesystem>
#include <vector>

#include "models/automation_config.h"
#include "models/prompt_template.h"
#include "models/smart_folders.h"
#include "models/style_kit.h"

namespace brevonix::vault {

models::AutomationConfig read_automation_config(const std::filesystem::path& vault_root);
// Templates and kits also take the per-record files of "recipes" and "styles".
std::vector<models::PromptTemplateRecord> read_prompt_templates(const std::filesystem::path& vault_root);
std::vector<models::StyleKitRecord> read_style_kits(const std::filesystem::path& vault_root);
std::vector<models::SmartFolderRecord> read_smart_folders(const std::filesystem::path& vault_root);
std::vector<models::TagGroupRecord> read_tag_groups(const std::filesystem::path& vault_root);

// Adds the template (a blank id makes a new one at the front) or replaces the one with its id
// in `vault.json`, after `prepare_prompt_template_for_save`; writes its copy in "recipes" and
// returns the manifest's resulting list.
// Throws what reading or writing the manifest throws.
std::vector<models::PromptTemplateRecord> upsert_prompt_template(const std::filesystem::path& vault_root,
                                                                 models::PromptTemplateRecord tpl);
// Removes the template with this id from `vault.json` and its copy in "recipes"; returns the
// manifest's resulting list. Throws what reading or writing the manifest throws.
std::vector<models::PromptTemplateRecord> delete_prompt_template(const std::filesystem::path& vault_root,
                                                                 std::string_view template_id);

}  // namespace brevonix::vault
