#pragma once
// Every lineage family with at least two live members, with all its nodes and edges.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/lineage_records.h"

namespace brevonix::db {

// Newest family first (by the latest `updated_at` or `source_created_at` of its members).
// Edges are those whose both ends are live members of the same family; an edge query that
// cannot run leaves every family without edges. Throws AppError with SQLite's text when the
// members cannot be read.
std::vector<LineageChainSummary> list_lineage_chains(SQLite::Database& db, std::uint16_t port,
                                                     const std::string& media_key);

}  // namespace brevonix::db
