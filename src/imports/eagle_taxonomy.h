#pragma once
// An Eagle library's organisation as the vault's own: colours, folders as nested projects,
// tag groups merged by name, smart folders as saved searches in the search language.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imports/eagle_records.h"

namespace brevonix::eagle_import {

// At most this many warnings per run; later ones are dropped, their counts still count.
inline constexpr std::size_t kMaxImportWarnings = 16;
void push_warning(std::vector<std::string>& warnings, std::string text);

// "red", "teal", ... to the program's colours; "#rrggbb"/"#rgb" kept (lower-cased); else "#5eb3b8".
std::string map_eagle_color(const std::optional<std::string>& value);

// A free-text term of the search language: trimmed, double quotes removed, quoted when it
// holds white space.
std::string format_dsl_term(std::string_view text);

using FlatSmartFolder = std::pair<std::string, const EagleSmartFolderNode*>;
// Depth first; only folders with conditions, labelled "Parent / Child".
void flatten_smart_folders(const std::vector<EagleSmartFolderNode>& nodes, const std::string& parent_label,
                           std::vector<FlatSmartFolder>& out);

// The folder's conditions as one query, or nothing when no rule can be expressed.
std::optional<std::string> translate_eagle_smart_folder_to_dsl(const EagleSmartFolderNode& node);

// Saves one saved search per translatable smart folder whose name the vault lacks; returns
// how many were created.
std::uint64_t migrate_smart_folders(const std::vector<EagleSmartFolderNode>& smart_folders,
                                    const std::filesystem::path& vault_root, std::vector<std::string>& warnings);

// Finds or creates one project per folder (by name under the same parent), depth first.
// Throws AppError with the database's text when a lookup or an insert fails.
void create_nested_projects_recursive(const std::vector<EagleFolderNode>& folders,
                                      const std::optional<std::string>& parent_id, SQLite::Database& db,
                                      std::map<std::string, std::string>& folder_map, std::uint64_t& created,
                                      std::vector<std::string>& warnings);

// Merges the library's tag groups into the vault's by name (ASCII case ignored); returns how
// many groups were created or extended.
std::uint64_t migrate_tag_groups(const std::vector<EagleTagGroupNode>& groups, const std::filesystem::path& vault_root);

}  // namespace brevonix::eagle_import
