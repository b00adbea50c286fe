#pragma once
// Pictures of lineage rows (the lineage columns of assets and their edges) taken before and
// after a lineage edit; undo and redo write a picture back.
#include <filesystem>
#include <string>
#include <vector>

#include "models/undo_history.h"

namespace SQLite {
class Database;
}

namespace brevonix::vault {

// The whole chains of the given assets (ids without a row are skipped) and every edge that
// touches a member. Throws AppError with the database's text.
undo::LineageSubgraphSnapshot snapshot_lineage_for_assets(SQLite::Database& db, const std::vector<std::string>& ids);

// Exactly the given assets and their edges. Throws AppError with the database's text.
undo::LineageSubgraphSnapshot snapshot_lineage_exact_nodes(SQLite::Database& db, const std::vector<std::string>& ids);

// Writes the picture back in one transaction: the lineage columns of the pictured assets
// that still exist (with `updated_at` = now), and exactly the pictured edges whose two ends
// still exist, in place of every edge that touches them. Then the sidecars of the pictured
// assets. Throws AppError with the database's text (nothing applied), or SidecarWriteError
// after the commit.
void restore_lineage_subgraph(const std::filesystem::path& vault_root, SQLite::Database& db,
                              const undo::LineageSubgraphSnapshot& snapshot);

}  // namespace brevonix::vault
