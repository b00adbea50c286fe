#pragma once
// Pictures of lineage rows (the lineage columns of assets and their edges) taken before and
// after a lineage edit; undo and redo write a picture back.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace brevonix::undo {

struct LineageAssetRowState {
    std::string id;
    std::string root_asset_id;
    std::string origin_type;
    bool is_cover = false;
    bool operator==(const LineageAssetRowState&) const = default;
};

struct LineageEdgeRowState {
    std::string parent_asset_id;
    std::string child_asset_id;
    std::string edge_type;
    std::int64_t created_at = 0;
    bool operator==(const LineageEdgeRowState&) const = default;
};

// Asset rows sorted by id, edges by (parent, child, type); each at most once. Every edge
// touches at least one of the asset rows.
struct LineageSubgraphSnapshot {
    std::vector<LineageAssetRowState> asset_rows;
    std::vector<LineageEdgeRowState> edge_rows;
    bool operator==(const LineageSubgraphSnapshot&) const = default;
};

}  // namespace brevonix::undo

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
