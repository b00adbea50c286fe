#include "vault/deletion.h"

#include <gtest/gtest.h>

#include "vault/rebuild.h"
#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

class Deletion : public testing::VaultFixture {
protected:
    Deletion() { (void)ensure_vault_initialized(vault_); }

    void index_sidecars() {
        auto db = open_db();
        (void)rebuild_index_from_disk(vault_, db);
    }
};

TEST_F(Deletion, UnknownIdsAreSkippedAndNeighboursStayIntact) {
    auto child = testing::image_meta("ast_child");
    child.lineage_parents = {{"ast_target", "ai_iterate"}};
    child.root_asset_id = "ast_target";
    const fs::path target = write_asset(testing::image_meta("ast_target"));
    const fs::path neighbour = write_asset(child);
    index_sidecars();
    const fs::path preview = db::local_cache_dir(vault_) / "previews" / "ast_target_560.png";
    fs::create_directories(preview.parent_path());
    testing::write_file(preview, "p");
    ASSERT_TRUE(fs::exists(thumb_of("ast_target")));

    auto db = open_db();
    EXPECT_EQ(permanently_delete_assets(vault_, db, {"ast_unknown", "ast_target", "ast_target"}), 1u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(thumb_of("ast_target")));
    EXPECT_TRUE(fs::exists(preview));
    EXPECT_TRUE(fs::exists(neighbour / "picture.png"));
    EXPECT_TRUE(fs::exists(neighbour / "meta.json"));
    EXPECT_EQ(column(db, "SELECT id || ':' || root_asset_id FROM assets"),
              std::vector<std::string>{"ast_child:ast_target"});
    EXPECT_TRUE(column(db, "SELECT child_asset_id FROM asset_edges").empty());
    EXPECT_EQ(permanently_delete_assets(vault_, db, {}), 0u);
}

TEST_F(Deletion, SourceProjectsOfOthersAreRescuedByExactFolder) {
    // ast_1's folder holds a layered file that ast_user works from. ast_lookalike points into
    // a folder whose name differs only where a LIKE pattern's "_" would match any character.
    const fs::path folder = write_asset(testing::image_meta("ast_1"));
    testing::write_file(folder / "layers.psd", "PSD");
    const fs::path lookalike_dir = vault_ / "assets/2024/05/astX1";
    fs::create_directories(lookalike_dir);
    testing::write_file(lookalike_dir / "other.psd", "PSD2");
    auto user = testing::image_meta("ast_user");
    user.root_asset_id = "ast_family";
    user.organization.source_project_rel_path = "assets/2024/05/ast_1/layers.psd";
    auto lookalike = testing::image_meta("ast_look");
    lookalike.organization.source_project_rel_path = "assets/2024/05/astX1/other.psd";
    const fs::path user_dir = write_asset(user);
    write_asset(lookalike);
    index_sidecars();

    auto db = open_db();
    EXPECT_EQ(permanently_delete_assets(vault_, db, {"ast_1"}), 1u);
    EXPECT_EQ(testing::read_file(vault_ / "projects-src/ast_family/layers.psd"), "PSD");
    EXPECT_EQ(column(db, "SELECT source_project_rel_path FROM assets WHERE id = 'ast_user'"),
              std::vector<std::string>{"projects-src/ast_family/layers.psd"});
    EXPECT_EQ(models::read_sidecar(user_dir / "meta.json").organization.source_project_rel_path,
              "projects-src/ast_family/layers.psd");
    EXPECT_EQ(column(db, "SELECT source_project_rel_path FROM assets WHERE id = 'ast_look'"),
              std::vector<std::string>{"assets/2024/05/astX1/other.psd"});
    EXPECT_FALSE(fs::exists(vault_ / "projects-src/ast_look"));

    // Deleting the user now removes the rescued file, which nobody else names.
    EXPECT_EQ(permanently_delete_assets(vault_, db, {"ast_user"}), 1u);
    EXPECT_FALSE(fs::exists(vault_ / "projects-src/ast_family/layers.psd"));
}

TEST_F(Deletion, OnlyTheAssetsOwnFilesGoOutsideTheUsualLayout) {
    auto db = open_db();
    fs::create_directories(vault_ / "assets/shared");
    for (const char* f : {"a.png", "meta.json", "b.png"}) testing::write_file(vault_ / "assets/shared" / f, "x");
    testing::write_file(tmp_ / "outside.png", "keep");
    fs::create_directories(vault_ / "thumbs");
    testing::write_file(vault_ / "thumbs/ast_escape.webp", "user's own file");
    testing::insert_asset(db, {.id = "ast_shared", .file_rel_path = "assets/shared/a.png"});
    testing::insert_asset(db, {.id = "ast_escape", .thumb_rel_path = "thumbs/ast_escape.webp",
                               .file_rel_path = "assets/../../outside.png"});

    EXPECT_EQ(permanently_delete_assets(vault_, db, {"ast_shared", "ast_escape"}), 2u);
    EXPECT_FALSE(fs::exists(vault_ / "assets/shared/a.png"));
    EXPECT_FALSE(fs::exists(vault_ / "assets/shared/meta.json"));
    EXPECT_TRUE(fs::exists(vault_ / "assets/shared/b.png"));
    EXPECT_EQ(testing::read_file(tmp_ / "outside.png"), "keep");
    EXPECT_TRUE(fs::exists(vault_ / "thumbs/ast_escape.webp"));
    EXPECT_TRUE(column(db, "SELECT id FROM assets").empty());
}

}  // namespace
}  // namespace brevonix::vault
