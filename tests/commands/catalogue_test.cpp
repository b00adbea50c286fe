/*
 * Runs the tag, project, category, cover and sample project commands on a vault on disk, and
 * checks that the answer, the SQLite index and the JSON files agree. Tests that need assets write
 * sidecars with write_asset and then call index_sidecars, which rebuilds the index from them; the
 * commands come after that. Sidecars and the manifest are read back from disk, so a change that
 * reached the database alone would fail. Helpers open their own short-lived database connections
 * and so see what a command has committed.
 */
#include <gtest/gtest.h>

#include "models/vault_manifest.h"
#include "vault/command_fixture.h"
#include "vault/rebuild.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

// There is no constructor registering commands here, so these tests rely on the table the base
// fixture already provides.
class CatalogueCommands : public testing::CommandFixture {
protected:
    // Must follow write_asset, since it fills the index from the sidecars found on disk.
    void index_sidecars() {
        auto db = open_db();
        (void)rebuild_index_from_disk(vault_, db);
    }
    // Sorted by name, so expected lists are written alphabetically whatever order the links were
    // stored in.
    std::vector<std::string> tags_of(const std::string& id) {
        auto db = open_db();
        return column(db, "SELECT t.name FROM asset_tags at JOIN tags t ON t.id = at.tag_id WHERE at.asset_id = '" + id +
                              "' ORDER BY t.name");
    }
    // Gives the can_undo value of the history view as a number, read under the state's read
    // access; the cover test compares it with 0.
    std::size_t undo_depth() {
        return state.read([](const SharedCoreState& s) {
            auto v = s.undo_history.view();
            return static_cast<std::size_t>(v.can_undo);
        });
    }
};

TEST_F(CatalogueCommands, EveryVaultCommandNeedsAVault) {
    // The arguments are complete, so the closed vault is the one thing left to complain about.
    const std::pair<const char*, codec::json> calls[] = {
        {"cmd_rename_or_merge_tag", {{"oldName", "a"}, {"newName", "b"}}},
        {"cmd_update_project", {{"projectId", "p"}}},
        {"cmd_delete_project", {{"projectId", "p"}}},
        {"cmd_delete_category", {{"categoryId", "c"}}},
        {"cmd_set_lineage_cover", {{"assetId", "a"}}},
        {"cmd_assign_conversation_to_project", {{"conversationId", "c"}, {"projectId", "p"}}},
        {"cmd_rebuild_index", codec::json::object()},
        {"cmd_check_vault_health", {{"autoRepair", false}}},
        {"cmd_permanently_delete_assets", {{"assetIds", codec::json::array()}}},
        {"cmd_get_asset_text_content", {{"assetId", "a"}}},
        {"cmd_seed_sample_project", codec::json::object()},
        {"cmd_clear_sample_project", codec::json::object()},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).text, "Vault not configured") << name;
    // Kept out of the loop because this command answers a closed vault with a different text.
    EXPECT_EQ(call("cmd_update_stage_overlay", {{"assetId", "a"}, {"overlay", codec::json::object()}}).text,
              "请先打开一个翠隼资产库");
    // None of the refused calls may create the vault folder as a side effect.
    EXPECT_FALSE(fs::exists(vault_));
}

TEST_F(CatalogueCommands, SampleProjectCommandsAnswerTheCountAndTheOverview) {
    use_vault();
    // The answer is a pair: the number of assets affected, then the overview after the change.
    auto seeded = ok("cmd_seed_sample_project");
    ASSERT_TRUE(seeded.is_array());
    EXPECT_EQ(seeded[0], 9);
    EXPECT_TRUE(seeded[1]["has_sample_project"].get<bool>());
    EXPECT_EQ(seeded[1]["total_assets"], 9);
    // Seeding again adds nothing while the sample project is present, so the count is 0 and not
    // another 9.
    EXPECT_EQ(ok("cmd_seed_sample_project")[0], 0);
    auto cleared = ok("cmd_clear_sample_project");
    EXPECT_EQ(cleared[0], 9);
    EXPECT_FALSE(cleared[1]["has_sample_project"].get<bool>());
    EXPECT_EQ(cleared[1]["total_assets"], 0);
    // Neither seeding nor clearing announces anything to the shell.
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(CatalogueCommands, MergingATagRewritesAssetsSidecarsAndGroups) {
    use_vault();
    auto both = testing::image_meta("ast_both");
    // This asset has both names, so renaming b to a would give it a twice; the merge has to leave
    // one.
    both.organization.tags = {"a", "b"};
    auto other = testing::image_meta("ast_other");
    other.organization.tags = {"b", "c"};
    write_asset(both);
    const fs::path other_dir = write_asset(other);
    index_sidecars();
    // Turning b into a makes this list a, a, a, which must collapse to a single a in the manifest.
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        m.tag_groups.push_back({"tgp_1", "Group", "#fff", {"b", "a", "b"}});
    });

    // The old name is trimmed before the lookup, so " b " finds b. Both assets carried b, hence
    // the count of 2.
    auto out = call("cmd_rename_or_merge_tag", {{"oldName", " b "}, {"newName", "a"}});
    ASSERT_TRUE(out.ok) << out.text;
    auto pair = codec::json::parse(out.text);
    ASSERT_TRUE(pair.is_array());
    EXPECT_TRUE(pair[0]["vault_configured"].get<bool>());
    EXPECT_EQ(pair[1], 2);
    EXPECT_EQ(tags_of("ast_both"), std::vector<std::string>{"a"});
    EXPECT_EQ(tags_of("ast_other"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(models::read_sidecar(other_dir / "meta.json").organization.tags, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(models::read_vault_manifest(vault_).tag_groups[0].tags, std::vector<std::string>{"a"});
    // After trimming, both names are the same, so nothing is rewritten and the count is 0.
    EXPECT_EQ(codec::json::parse(call("cmd_rename_or_merge_tag", {{"oldName", "a"}, {"newName", " a"}}).text)[1], 0);
}

TEST_F(CatalogueCommands, RenamingATagToAFreeNameKeepsItsRowLinksAndCount) {
    use_vault();
    auto first = testing::image_meta("ast_first");
    first.organization.tags = {"b", "old"};
    auto second = testing::image_meta("ast_second");
    second.organization.tags = {"old"};
    const fs::path first_dir = write_asset(first);
    write_asset(second);
    index_sidecars();
    // Returns an empty string when no such tag exists, and opens a new connection for each lookup.
    auto tag_id = [&](const char* name) {
        auto db = open_db();
        SQLite::Statement st(db, "SELECT id FROM tags WHERE name = ?1");
        st.bind(1, name);
        return st.executeStep() ? st.getColumn(0).getString() : std::string();
    };
    const std::string id = tag_id("old");
    // Stops here if the tag was not indexed; otherwise two empty strings could later match and
    // look like a kept id.
    ASSERT_FALSE(id.empty());

    auto pair = codec::json::parse(call("cmd_rename_or_merge_tag", {{"oldName", "old"}, {"newName", "new"}}).text);
    EXPECT_EQ(pair[1], 2);
    // The tag row keeps its id and changes its name, so links and totals that refer to the id stay
    // valid.
    EXPECT_EQ(tag_id("new"), id);
    EXPECT_EQ(tag_id("old"), "");
    EXPECT_EQ(tags_of("ast_first"), (std::vector<std::string>{"b", "new"}));
    EXPECT_EQ(tags_of("ast_second"), std::vector<std::string>{"new"});
    EXPECT_EQ(models::read_sidecar(first_dir / "meta.json").organization.tags, (std::vector<std::string>{"b", "new"}));
    auto db = open_db();
    // The total is stored under the tag's id, not its name. Two assets carry the tag, so it must
    // still read 2 after the rename.
    SQLite::Statement kept(db, "SELECT n FROM kept_totals WHERE kind = 'tag' AND key = ?1");
    kept.bind(1, id);
    ASSERT_TRUE(kept.executeStep());
    EXPECT_EQ(kept.getColumn(0).getInt64(), 2);
}

TEST_F(CatalogueCommands, ACoverChangePushesOneUndoEntryAndAnswersTheDetail) {
    use_vault();
    auto root = testing::image_meta("ast_root", 1000);
    auto child = testing::image_meta("ast_child", 2000);
    // Puts both assets in one lineage, with the root as its present cover.
    child.root_asset_id = "ast_root";
    root.organization.is_cover = true;
    write_asset(root);
    const fs::path child_dir = write_asset(child);
    index_sidecars();

    // Choosing the asset that is already the cover still answers its detail, but must leave
    // nothing to undo.
    auto same = ok("cmd_set_lineage_cover", {{"assetId", "ast_root"}});
    EXPECT_EQ(same["item"]["id"], "ast_root");
    EXPECT_EQ(undo_depth(), 0u);
    auto changed = ok("cmd_set_lineage_cover", {{"assetId", "ast_child"}});
    EXPECT_TRUE(changed["item"]["is_cover"].get<bool>());
    EXPECT_NE(changed["item"]["thumb_url"].get<std::string>().find("k=internalkey"), std::string::npos);
    EXPECT_TRUE(models::read_sidecar(child_dir / "meta.json").organization.is_cover);
    // The view is taken out under read access and inspected afterwards. Its label names the cover
    // change just made.
    auto view = state.read([](const SharedCoreState& s) { return s.undo_history.view(); });
    EXPECT_EQ(view.undo_label, "设为定稿封面");
    EXPECT_EQ(call("cmd_set_lineage_cover", {{"assetId", "ast_none"}}).text, "Asset not found: ast_none");
}

TEST_F(CatalogueCommands, ProjectsMoveDeleteAndTakeConversations) {
    use_vault();
    {
        // The block closes the connection before the commands run. add_project is handed the
        // database alone, so the projects found in the manifest further down were put there by a
        // later step.
        auto db = open_db();
        testing::add_project(db, "prj_a");
        testing::add_project(db, "prj_child", std::string("prj_a"));
    }
    auto in_conv = testing::image_meta("ast_conv");
    in_conv.source.external_conv_id = "conv-9";
    in_conv.organization.project_id = "prj_a";
    const fs::path conv_dir = write_asset(in_conv);
    index_sidecars();

    // The name and the parent arrive in one call. prj_child lies under prj_a, so the move would
    // form a loop and is refused, but the new name has already been stored.
    EXPECT_EQ(call("cmd_update_project", {{"projectId", "prj_a"}, {"name", "Renamed"}, {"parentId", "prj_child"}}).text,
              "不能将项目移动到自身或子项目内部");
    // Tags are trimmed and blanks dropped, but repeats stay: " x ", "" and "x" are stored as x, x.
    ok("cmd_update_project", {{"projectId", "prj_a"}, {"autoTags", {" x ", "", "x"}}});
    {
        auto db = open_db();  // the step before the refused one stays
        EXPECT_EQ(column(db, "SELECT name || auto_tags_json FROM projects WHERE id = 'prj_a'"),
                  std::vector<std::string>{"Renamed[\"x\",\"x\"]"});
    }
    EXPECT_EQ(models::read_vault_manifest(vault_).projects.size(), 2u);

    // The conversation's id is assigned during indexing and differs in kind from the external id,
    // so it is read back from the database.
    std::string conv_id;
    {
        auto db = open_db();
        conv_id = column(db, "SELECT id FROM conversations")[0];
    }
    // The answer counts the assets moved, here the one in that conversation.
    EXPECT_EQ(ok("cmd_assign_conversation_to_project", {{"conversationId", conv_id}, {"projectId", "prj_child"}}), 1);
    EXPECT_EQ(models::read_sidecar(conv_dir / "meta.json").organization.project_id, "prj_child");

    auto after = ok("cmd_delete_project", {{"projectId", "prj_child"}});
    EXPECT_EQ(after["projects"].size(), 1u);
    // The asset ends up with no project; it does not move up to the deleted project's parent,
    // prj_a.
    EXPECT_EQ(models::read_sidecar(conv_dir / "meta.json").organization.project_id, std::nullopt);
    // Takes the id from the overview just returned, so the test needs no fixed category id.
    auto categories = ok("cmd_delete_category", {{"categoryId", after["categories"][0]["id"]}});
    EXPECT_EQ(categories["categories"].size(), 3u);
    EXPECT_EQ(models::read_vault_manifest(vault_).categories.size(), 3u);
}

}  // namespace
}  // namespace brevonix::vault
