#pragma once
// One lineage family, opened by its root asset id.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/lineage_records.h"

namespace brevonix::db {

// Every live member and every edge between live members of the family whose root is the
// trimmed id, even a family of one. Nothing for a blank id, an unknown id, an id that is not
// a root, or a family without live members. Throws AppError with SQLite's text when the
// members cannot be read; edges that cannot be read are left out.
std::optional<LineageChainSummary> get_lineage_chain_detail(SQLite::Database& db, std::uint16_t port,
                                                            const std::string& media_key,
                                                            const std::string& root_asset_id);

}  // namespace brevonix::db
