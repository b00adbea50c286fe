#pragma once
// Lists ranked by colour: every match's row and colours are read from the narrow colour table
// and ranked by their distance to the colour searched for (or kept in list order for a colour
// family), and only the returned page is built into full items.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <string>

#include "models/list_records.h"
#include "search/asset_query.h"

namespace brevonix::db {

AssetListPage run_color_mode(SQLite::Database& db, const AssetQueryPlan& plan, std::uint16_t port,
                             const std::string& media_key);

}  // namespace brevonix::db
