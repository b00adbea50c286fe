#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"

namespace brevonix::vault {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kCycle = "禁止环形依赖：目标父节点已是当前节点的子孙版本";

// R -> C -> G and the lone L (see write_family).
class LineageSurgery : public testing::CatalogueFixture {
protected:
    void SetUp() override {
        use_vault();
        write_family();
        family_ = index_facts();
        family_sidecars_ = sidecar_texts();
    }
    // root, origin and parents of one asset as its sidecar records them
    std::string lineage_of(const std::string& id) {
        const auto m = meta(id);
        std::string parents;
        for (const auto& p : m.lineage_parents) parents += " " + p.parent_asset_id + ":" + p.edge_type;
        return m.root_asset_id + " " + m.origin_type + (m.organization.is_cover ? " cover" : "") + parents;
    }
    // The change is in the index and the sidecars, and undo and redo move between the two
    // states exactly.
    void expect_undoable(const std::string& label) {
        expect_rebuild_matches(label.c_str());
        const auto facts = index_facts();
        const auto texts = sidecar_texts();
        EXPECT_EQ(undo(), label);
        EXPECT_EQ(index_facts(), family_);
        EXPECT_EQ(sidecar_texts(), family_sidecars_);
        EXPECT_EQ(redo(), label);
        EXPECT_EQ(index_facts(), facts);
        EXPECT_EQ(sidecar_texts(), texts);
        EXPECT_EQ(undo(), label);
    }
    codec::json count(const char* command, codec::json args) { return ok(command, std::move(args)); }

    std::vector<std::string> family_;
    std::map<std::string, std::string> family_sidecars_;
};

TEST_F(LineageSurgery, MergeLinksTheSourceUnderTheTarget) {
    EXPECT_EQ(count("cmd_merge_assets_into_lineage", {{"assetIds", {"ast_l", "ast_nothing"}}, {"targetAssetId", "ast_g"}}), 1);
    EXPECT_EQ(lineage_of("ast_l"), "ast_r ai_iterate ast_g:ai_iterate");
    expect_undoable("合并入血缘谱系");
}

TEST_F(LineageSurgery, MergeRefusesToLinkAnAncestorOfTheTargetUnderIt) {
    EXPECT_EQ(call("cmd_merge_assets_into_lineage", {{"assetIds", {"ast_l", "ast_c"}}, {"targetAssetId", "ast_g"}}).text,
              kCycle);
    EXPECT_EQ(call("cmd_merge_assets_into_lineage", {{"assetIds", {"ast_l"}}, {"targetAssetId", "ast_none"}}).text,
              "Target asset not found");
    // The target's own root and the target itself are skipped without a word.
    EXPECT_EQ(count("cmd_merge_assets_into_lineage", {{"assetIds", {"ast_r", "ast_g"}}, {"targetAssetId", "ast_g"}}), 0);
    EXPECT_EQ(index_facts(), family_);  // the refused merge left not even L's link behind
    EXPECT_EQ(sidecar_texts(), family_sidecars_);
    EXPECT_FALSE(undo_view().can_undo);
}

TEST_F(LineageSurgery, ReparentMovesTheChildWithItsDescendants) {
    EXPECT_EQ(count("cmd_reparent_asset_in_lineage", {{"childAssetId", "ast_c"}, {"newParentAssetId", "ast_l"}}), 2);
    EXPECT_EQ(lineage_of("ast_c"), "ast_l ai_iterate ast_l:ai_iterate");
    EXPECT_EQ(lineage_of("ast_g"), "ast_l ai_iterate ast_c:ai_iterate");
    EXPECT_EQ(lineage_of("ast_r"), "ast_r ai_gen");
    expect_undoable("调整血缘父子关系");
}

TEST_F(LineageSurgery, ReparentRefusals) {
    const std::tuple<const char*, const char*, const char*> refused[] = {
        {"ast_r", "ast_g", kCycle},
        {"ast_c", "ast_c", "不能将节点拖拽连接到自身"},
        {"ast_c", "ast_none", "目标父节点不存在"},
        {"ast_none", "ast_l", "待移动的子节点不存在"},
    };
    for (const auto& [child, parent, message] : refused)
        EXPECT_EQ(call("cmd_reparent_asset_in_lineage", {{"childAssetId", child}, {"newParentAssetId", parent}}).text,
                  message);
    EXPECT_EQ(index_facts(), family_);
    EXPECT_FALSE(undo_view().can_undo);
}

TEST_F(LineageSurgery, DetachRelinksTheChildrenToTheParents) {
    EXPECT_EQ(count("cmd_detach_assets_from_lineage", {{"assetIds", {"ast_c"}}}), 2);
    EXPECT_EQ(lineage_of("ast_c"), "ast_c ai_gen");
    EXPECT_EQ(lineage_of("ast_g"), "ast_r ai_iterate ast_r:ai_iterate");
    expect_undoable("拆出独立作品版本");
}

TEST_F(LineageSurgery, DetachingTheRootReRootsTheChainAtItsEarliestMember) {
    ok("cmd_set_lineage_cover", {{"assetId", "ast_r"}});
    family_ = index_facts();
    family_sidecars_ = sidecar_texts();
    EXPECT_EQ(count("cmd_detach_assets_from_lineage", {{"assetIds", {"ast_r", "ast_none"}}}), 3);
    EXPECT_EQ(lineage_of("ast_r"), "ast_r ai_gen");  // no longer a cover, and alone
    EXPECT_EQ(lineage_of("ast_c"), "ast_c ai_gen");
    EXPECT_EQ(lineage_of("ast_g"), "ast_c ai_iterate ast_c:ai_iterate");
    expect_undoable("拆出独立作品版本");
    EXPECT_EQ(undo(), "设为定稿封面");
    EXPECT_EQ(lineage_of("ast_r"), "ast_r ai_gen");

    EXPECT_EQ(count("cmd_detach_assets_from_lineage", {{"assetIds", Strings{}}}), 0);
    EXPECT_EQ(count("cmd_detach_assets_from_lineage", {{"assetIds", {"ast_none"}}}), 0);
    EXPECT_FALSE(undo_view().can_undo);
}

TEST_F(LineageSurgery, ACoverChangeIsUndoneAndTheCurrentCoverNeedsNoEntry) {
    ok("cmd_set_lineage_cover", {{"assetId", "ast_g"}});
    EXPECT_EQ(lineage_of("ast_g"), "ast_r ai_iterate cover ast_c:ai_iterate");
    ok("cmd_set_lineage_cover", {{"assetId", "ast_g"}});
    expect_undoable("设为定稿封面");
    EXPECT_FALSE(undo_view().can_undo);
}

class WithoutVault : public testing::CommandFixture {};

TEST_F(WithoutVault, LineageCommandsAnswerTheStructuredErrorAndTheOthersThePlainOne) {
    const std::string expected =
        R"({"code":"VAULT_NOT_CONFIGURED","message":"当前尚未打开本地资产库（Vault），请先选择或创建资产库文件夹",)"
        R"("action":"switch_vault","next":"Ask the user to open or select a Vault folder in Brevonix Desktop."})";
    EXPECT_EQ(call("cmd_reparent_asset_in_lineage", {{"childAssetId", "a"}, {"newParentAssetId", "b"}}).text, expected);
    EXPECT_EQ(call("cmd_detach_assets_from_lineage", {{"assetIds", {"a"}}}).text, expected);
    EXPECT_EQ(call("cmd_merge_assets_into_lineage", {{"assetIds", {"a"}}, {"targetAssetId", "b"}}).text, expected);
    for (const char* plain : {"cmd_undo", "cmd_redo"}) EXPECT_EQ(call(plain).text, "Vault not configured");
    EXPECT_EQ(call("cmd_batch_update_assets", {{"batch", {{"asset_ids", {"a"}}}}}).text, "Vault not configured");
    EXPECT_EQ(call("cmd_pick_batch_winner", {{"assetId", "a"}}).text, "Vault not configured");
    EXPECT_EQ(call("cmd_update_asset_meta", {{"patch", {{"asset_id", "a"}}}}).text, "Vault not configured");
}

}  // namespace
}  // namespace brevonix::vault
