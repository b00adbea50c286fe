#pragma once
// Projects, categories and tags over the whole library: the index is their authority,
// `vault.json` carries a mirror of the projects and categories and the tag groups, and each
// asset's sidecar repeats its own memberships and tags.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/vault_manifest.h"

namespace brevonix::vault {

// Copies the index's projects and categories into `vault.json`. A vault without the file is
// left without it. Throws AppError with the read, parse, list or write error's text.
void sync_vault_manifest_taxonomies(const std::filesystem::path& vault_root, SQLite::Database& db);

// Inserts a project (a new "prj" id, the trimmed name, `color` as sent or "#3b82f6" when
// absent, sort order 0, the trimmed parent and description or null when blank; the parent is
// not looked up), then runs the mirror. Returns the new id. Throws AppError: "Project name
// cannot be empty", or the database's or the mirror's text (the row then stays).
std::string create_project(const std::filesystem::path& vault_root, SQLite::Database& db, const std::string& name,
                           const std::optional<std::string>& color, const std::optional<std::string>& parent_id,
                           const std::optional<std::string>& description);
// A root category with a new "cat" id, the trimmed name and sort order 99, then the mirror.
// Throws AppError: "Category name cannot be empty", or the database's or the mirror's text.
std::string create_category(const std::filesystem::path& vault_root, SQLite::Database& db, const std::string& name);

// Each given field in turn, each its own statement: a blank name is ignored, the colour is
// trimmed, automatic tags are trimmed with blanks dropped, a blank parent makes the project
// a root, a blank description clears it. Then the mirror. Throws AppError:
// "不能将项目移动到自身或子项目内部" for a parent inside the project's own subtree, or the
// database's or the mirror's text; steps already run stay.
void update_project_meta(const std::filesystem::path& vault_root, SQLite::Database& db, const std::string& project_id,
                         const std::optional<std::string>& name, const std::optional<std::string>& color,
                         const std::optional<std::vector<std::string>>& auto_tags,
                         const std::optional<std::string>& parent_id, const std::optional<std::string>& description);

// Clears the project (category) from every asset that has it as primary project (as its
// category), index and sidecar, deletes its row and runs the mirror. An asset that cannot
// be cleared is skipped. Throws AppError with the database's or the mirror's text.
void delete_project_and_sync(const std::filesystem::path& vault_root, SQLite::Database& db,
                             const std::string& project_id);
void delete_category_and_sync(const std::filesystem::path& vault_root, SQLite::Database& db,
                              const std::string& category_id);

// Files the conversation's assets that are not archived into the project (with the
// project's automatic tags); returns how many assets changed. Not undoable.
std::uint64_t assign_conversation_to_project(const std::filesystem::path& vault_root, SQLite::Database& db,
                                             const std::string& conversation_id, const std::string& project_id);

// Renames the tag, or merges it into an existing tag of the new name, on every asset that
// carries it (index and sidecar) and in the projects' automatic tags, deletes the old tag row,
// mirrors the projects into `vault.json` and applies rename_tag_in_manifest there. Returns the number of assets changed; 0 and nothing touched
// when either trimmed name is empty or both are equal. Throws AppError when the assets
// cannot be listed, or when one of them cannot be updated or its current tags cannot be read
// (earlier ones stay changed, the old tag and the groups stay as they were).
std::uint64_t rename_or_merge_tag(const std::filesystem::path& vault_root, SQLite::Database& db,
                                  const std::string& old_name, const std::string& new_name);

// Everything in the manifest that names a tag, renamed: tag groups, the tags automation rules
// add, the tag filters of smart-folder queries; and a new name that is one of the organiser's
// own tags is recorded among the tags the user gave. True when anything changed.
bool rename_tag_in_manifest(models::VaultManifestV1& manifest, const std::string& from, const std::string& to);

// Records the organiser's own tags among `added` (tags a user just gave assets by hand) among
// the tags the user gave, so that the automation run never takes them away. A manifest that
// cannot be written is noted in the vault log; never fails.
void remember_given_style_tags(const std::filesystem::path& vault_root, const std::vector<std::string>& added) noexcept;

}  // namespace brevonix::vault
