#pragma once
// Changes to the library collections of `vault.json`: style kits, the usage count of prompt
// templates, smart folders and tag groups. Each change is one read-modify-write of the
// manifest under the vault's manifest lock, so concurrent writers never lose each other's
// change. Every writer throws what reading, parsing or writing the manifest throws (the
// system's or the JSON reader's text); the file is then unchanged. Kits, like templates, are
// also copied to one file each in the vault folder "styles"; that copy never fails a save.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "models/prompt_template.h"
#include "models/smart_folders.h"
#include "models/style_kit.h"

namespace brevonix::vault {

// Saves the kit whole (a blank id makes a new kit at the front of the list; a known id
// replaces that kit in place) after `prepare_style_kit_for_save`, writes its copy in "styles",
// and returns the manifest's resulting list (records only in "styles" are not in it).
std::vector<models::StyleKitRecord> upsert_style_kit(const std::filesystem::path& vault_root, models::StyleKitRecord kit);
// Removes every kit with exactly this id and its copy in "styles"; an unknown id still
// rewrites the manifest. Returns the manifest's resulting list.
std::vector<models::StyleKitRecord> delete_style_kit(const std::filesystem::path& vault_root, std::string_view kit_id);

// Counts one use of the first template of the manifest with exactly this id (and
// `approved_delta` approved outputs; both counters stop at the largest value), rewrites its
// copy in "recipes" and the manifest, and returns the counted template. Nothing, and no
// write, when the manifest has no such template.
std::optional<models::PromptTemplateRecord> increment_prompt_template_usage(const std::filesystem::path& vault_root,
                                                                            std::string_view template_id,
                                                                            std::uint64_t approved_delta);

// Saves one smart folder (`upsert_smart_folder_in_list`); a blank name throws
// AppError("Smart folder name cannot be empty") and nothing is written.
std::vector<models::SmartFolderRecord> upsert_smart_folder(const std::filesystem::path& vault_root,
                                                           models::SmartFolderRecord folder);
// Removes every smart folder with exactly this id; an unknown id still rewrites the manifest.
std::vector<models::SmartFolderRecord> delete_smart_folder(const std::filesystem::path& vault_root,
                                                           std::string_view folder_id);

// Replaces the whole list of tag groups with `groups` (`prepare_tag_groups_for_save`):
// groups not sent are gone, an empty list removes all.
std::vector<models::TagGroupRecord> save_tag_groups(const std::filesystem::path& vault_root,
                                                    std::vector<models::TagGroupRecord> groups);

}  // namespace brevonix::vault
