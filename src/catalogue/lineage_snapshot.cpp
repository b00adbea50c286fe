/*
 * Reads the lineage columns and edges of assets into sorted pictures, and writes such a picture
 * back. The two snapshot functions differ in how they pick rows: one widens the ids to whole
 * chains, the other stays with the ids as given. Both then collect edges through one helper and
 * sort the result. Restoring clears the edges of the pictured assets, sets their columns, puts the
 * pictured edges back and registers the sidecars, in that order, inside one catalogue change.
 */
#include "catalogue/lineage_snapshot.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include "catalogue/sidecar_writes.h"
#include "common/ids.h"
#include "db/sql_row.h"

namespace brevonix::vault {

namespace {

using undo::LineageAssetRowState;
using undo::LineageEdgeRowState;
using undo::LineageSubgraphSnapshot;

using EdgeKey = std::tuple<std::string, std::string, std::string>;

// Reads by position, so a SELECT that feeds it must list id, root_asset_id, origin_type and
// is_cover in this order. A nonzero is_cover counts as true.
LineageAssetRowState asset_row(const SQLite::Statement& st) {
    return {db::row::text(st, 0), db::row::text(st, 1), db::row::text(st, 2), db::row::i64(st, 3) != 0};
}

// Every edge that touches one of the ids, each once.
std::vector<LineageEdgeRowState> edges_touching(SQLite::Database& db, const std::vector<std::string>& ids) {
    std::vector<LineageEdgeRowState> out;
    // An edge with both ends listed is found twice: for ids A and B and an edge from A to B, the
    // query for A returns it as parent and the query for B as child. The set lets only the first
    // through.
    std::set<EdgeKey> seen;
    SQLite::Statement st(db,
                         "SELECT parent_asset_id, child_asset_id, edge_type, created_at FROM asset_edges "
                         "WHERE parent_asset_id = ?1 OR child_asset_id = ?1");
    for (const auto& id : ids) {
        st.reset();
        st.bind(1, id);
        while (st.executeStep()) {
            try {
                LineageEdgeRowState e{db::row::text(st, 0), db::row::text(st, 1), db::row::text(st, 2),
                                      db::row::i64(st, 3)};
                if (seen.emplace(e.parent_asset_id, e.child_asset_id, e.edge_type).second) out.push_back(std::move(e));
            } catch (const db::ColumnError&) {
                // an unreadable row is left out of the picture
            }
        }
    }
    return out;
}

// Fixes the order of rows and edges, so two pictures of the same state list them alike whatever
// order the database returned them in.
LineageSubgraphSnapshot sorted(std::vector<LineageAssetRowState> rows, std::vector<LineageEdgeRowState> edges) {
    std::ranges::sort(rows, {}, &LineageAssetRowState::id);
    std::ranges::sort(edges, [](const LineageEdgeRowState& a, const LineageEdgeRowState& b) {
        return std::tie(a.parent_asset_id, a.child_asset_id, a.edge_type) <
               std::tie(b.parent_asset_id, b.child_asset_id, b.edge_type);
    });
    return {std::move(rows), std::move(edges)};
}

}  // namespace

LineageSubgraphSnapshot snapshot_lineage_for_assets(SQLite::Database& db, const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    return db::sqlite_errors_as_app_errors([&] {
        // A set, so ids that share a chain lead to one read of it: three ids under one root give
        // one entry.
        std::set<std::string> roots;
        SQLite::Statement root_of(db, "SELECT root_asset_id FROM assets WHERE id = ?1");
        for (const auto& id : ids) {
            root_of.reset();
            root_of.bind(1, id);
            if (root_of.executeStep()) roots.insert(db::row::text(root_of, 0));
        }
        std::vector<LineageAssetRowState> rows;
        std::unordered_set<std::string> collected;
        SQLite::Statement chain(db,
                                "SELECT id, root_asset_id, origin_type, is_cover FROM assets WHERE root_asset_id = ?1 "
                                "ORDER BY source_created_at ASC, id ASC");
        for (const auto& root : roots) {
            chain.reset();
            chain.bind(1, root);
            while (chain.executeStep()) {
                try {
                    auto r = asset_row(chain);
                    if (collected.insert(r.id).second) rows.push_back(std::move(r));
                } catch (const db::ColumnError&) {
                }
            }
        }
        // The ids are copied out first because `rows` is moved away in the return statement.
        std::vector<std::string> members;
        for (const auto& r : rows) members.push_back(r.id);
        return sorted(std::move(rows), edges_touching(db, members));
    });
}

LineageSubgraphSnapshot snapshot_lineage_exact_nodes(SQLite::Database& db, const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    return db::sqlite_errors_as_app_errors([&] {
        std::vector<std::string> seen;
        std::unordered_set<std::string> seen_set;
        std::vector<LineageAssetRowState> rows;
        SQLite::Statement one(db, "SELECT id, root_asset_id, origin_type, is_cover FROM assets WHERE id = ?1");
        for (const auto& id : ids) {
            if (!seen_set.insert(id).second) continue;
            // Recorded before the row lookup, so an id without an asset row still has its edges
            // collected.
            seen.push_back(id);
            one.reset();
            one.bind(1, id);
            if (one.executeStep()) rows.push_back(asset_row(one));
        }
        return sorted(std::move(rows), edges_touching(db, seen));
    });
}

void restore_lineage_subgraph(const std::filesystem::path& vault_root, SQLite::Database& db,
                              const LineageSubgraphSnapshot& snapshot) {
    // A picture that holds edges but no asset rows also ends here and changes nothing.
    if (snapshot.asset_rows.empty()) return;
    const std::int64_t now = now_ms();
    commit_catalogue_change(
        vault_root, db,
        [&](SidecarWrites& sidecars) {
            // Removes every edge of the pictured assets, including ones added after the picture
            // was taken, so it has to run before the inserts below put the pictured set back.
            SQLite::Statement unlink(db, "DELETE FROM asset_edges WHERE parent_asset_id = ?1 OR child_asset_id = ?1");
            for (const auto& r : snapshot.asset_rows) {
                unlink.reset();
                unlink.bind(1, r.id);
                unlink.exec();
            }
            // For an asset deleted since the picture, the UPDATE matches no row, so restoring does
            // not bring assets back.
            SQLite::Statement put(db,
                                  "UPDATE assets SET root_asset_id = ?1, origin_type = ?2, is_cover = ?3, updated_at = ?4 "
                                  "WHERE id = ?5");
            for (const auto& r : snapshot.asset_rows) {
                put.reset();
                put.bind(1, r.root_asset_id);
                put.bind(2, r.origin_type);
                put.bind(3, r.is_cover ? 1 : 0);
                put.bind(4, now);
                put.bind(5, r.id);
                put.exec();
            }
            // An end may lie outside the picture or have been deleted since. With only the parent
            // left the expression is 1 AND 0, which is 0, and the edge is skipped.
            SQLite::Statement both_exist(db,
                                         "SELECT (SELECT COUNT(*) FROM assets WHERE id = ?1) > 0 AND "
                                         "(SELECT COUNT(*) FROM assets WHERE id = ?2) > 0");
            SQLite::Statement link(db,
                                   "INSERT OR IGNORE INTO asset_edges (parent_asset_id, child_asset_id, edge_type, "
                                   "created_at) VALUES (?1, ?2, ?3, ?4)");
            for (const auto& e : snapshot.edge_rows) {
                try {
                    both_exist.reset();
                    both_exist.bind(1, e.parent_asset_id);
                    both_exist.bind(2, e.child_asset_id);
                    if (!both_exist.executeStep() || both_exist.getColumn(0).getInt() == 0) continue;
                } catch (const SQLite::Exception&) {
                    continue;  // an edge whose ends cannot be checked is not put back
                }
                link.reset();
                link.bind(1, e.parent_asset_id);
                link.bind(2, e.child_asset_id);
                link.bind(3, e.edge_type);
                link.bind(4, e.created_at);
                link.exec();
            }
            for (const auto& r : snapshot.asset_rows) sidecars.lineage(r.id, now);
            // The value is a placeholder for the second callback, which ignores it and returns no
            // undo entry.
            return 0;
        },
        [](int) { return std::optional<UndoEntry>(); });
}

}  // namespace brevonix::vault
