#include "catalogue/lineage_snapshot.h"

#include <gtest/gtest.h>

#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

using undo::LineageAssetRowState;
using undo::LineageEdgeRowState;

void edge(SQLite::Database& db, const char* parent, const char* child, const char* type, int created_at) {
    SQLite::Statement st(db, "INSERT INTO asset_edges VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, parent);
    st.bind(2, child);
    st.bind(3, type);
    st.bind(4, created_at);
    st.exec();
}

// Index rows only: R -> C -> G in one chain, and L of its own chain referenced by G.
class LineageSnapshot : public testing::VaultFixture {
protected:
    void SetUp() override {
        auto db = open_db();
        testing::insert_asset(db, {.id = "ast_r", .is_cover = 1, .source_created_at = 1});
        testing::insert_asset(db, {.id = "ast_c", .root = "ast_r", .origin_type = "ai_iterate", .source_created_at = 2});
        testing::insert_asset(db, {.id = "ast_g", .root = "ast_r", .origin_type = "ai_iterate", .source_created_at = 3});
        testing::insert_asset(db, {.id = "ast_l", .source_created_at = 4});
        edge(db, "ast_r", "ast_c", "ai_iterate", 10);
        edge(db, "ast_c", "ast_g", "ai_iterate", 11);
        edge(db, "ast_l", "ast_g", "ai_reference", 12);
    }
};

TEST_F(LineageSnapshot, PicturesWholeChainsOrExactAssetsAndWritesThemBack) {
    auto db = open_db();
    const auto chain = snapshot_lineage_for_assets(db, {"ast_g", "ast_none", "ast_g"});
    EXPECT_EQ(chain.asset_rows, (std::vector<LineageAssetRowState>{{"ast_c", "ast_r", "ai_iterate", false},
                                                                    {"ast_g", "ast_r", "ai_iterate", false},
                                                                    {"ast_r", "ast_r", "ai_gen", true}}));
    EXPECT_EQ(chain.edge_rows, (std::vector<LineageEdgeRowState>{{"ast_c", "ast_g", "ai_iterate", 11},
                                                                  {"ast_l", "ast_g", "ai_reference", 12},
                                                                  {"ast_r", "ast_c", "ai_iterate", 10}}));
    const auto exact = snapshot_lineage_exact_nodes(db, {"ast_g", "ast_g"});
    EXPECT_EQ(exact.asset_rows.size(), 1u);
    EXPECT_EQ(exact.edge_rows.size(), 2u);
    EXPECT_EQ(snapshot_lineage_for_assets(db, {"ast_none"}), undo::LineageSubgraphSnapshot{});

    // Edges the picture lacks go, edges it holds come back with their old time; a pictured
    // asset deleted in between is not recreated and its edges are skipped.
    db.exec("UPDATE assets SET root_asset_id = 'ast_l', is_cover = 1 WHERE id = 'ast_g'");
    db.exec("DELETE FROM asset_edges WHERE parent_asset_id = 'ast_l'");
    edge(db, "ast_r", "ast_g", "ai_iterate", 99);
    db.exec("DELETE FROM assets WHERE id = 'ast_c'");
    restore_lineage_subgraph(vault_, db, chain);
    EXPECT_EQ(column(db, "SELECT id || root_asset_id || is_cover FROM assets ORDER BY id"),
              (std::vector<std::string>{"ast_gast_r0", "ast_last_l0", "ast_rast_r1"}));
    EXPECT_EQ(column(db, "SELECT parent_asset_id || child_asset_id || edge_type || created_at FROM asset_edges"),
              std::vector<std::string>{"ast_last_gai_reference12"});
}

}  // namespace
}  // namespace brevonix::vault
