#pragma once
// Index rows as list items: the 41 columns every asset list selects, the mapper that reads
// them by position, and the page-wide fetch of tags and linked projects.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/list_records.h"

namespace brevonix::db {

// The select list of every asset list, over "assets a LEFT JOIN conversations c".
extern const std::string_view kAssetListColumns;

// One row of kAssetListColumns as a list item (tags and project ids left empty), with the
// row's raw `palette_json` beside it. Throws AppError with the database layer's text when a
// column cannot be read in its type.
std::pair<AssetListItem, std::string> map_asset_list_row(const SQLite::Statement& row, std::uint16_t port,
                                                         const std::string& media_key);

using IdListMap = std::unordered_map<std::string, std::vector<std::string>>;

// Tag names (ascending) and linked project ids (ascending) of the given assets, read in
// chunks of at most 400 ids. Never fail: a chunk or row that cannot be read is skipped.
IdListMap fetch_tags_map_for_assets(SQLite::Database& db, const std::vector<std::string>& ids) noexcept;
IdListMap fetch_project_ids_map_for_assets(SQLite::Database& db, const std::vector<std::string>& ids) noexcept;

// Fills `tags` and `project_ids` of the items from the two maps, each fetched once: the
// item's own project first (when not blank), then its linked projects, each once.
void complete_list_items(SQLite::Database& db, std::vector<AssetListItem>& items);

}  // namespace brevonix::db
