#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"

namespace brevonix::vault {
namespace {

using Strings = std::vector<std::string>;

class BatchEdit : public testing::CatalogueFixture {
protected:
    void SetUp() override {
        use_vault();
        std::vector<models::VaultAssetMetaV1> assets;
        for (int i = 1; i <= 3; ++i) {
            auto m = testing::image_meta("ast_" + std::to_string(i), 1000 * i);
            m.organization.tags = i == 1 ? Strings{"keep", "drop"} : Strings{"keep"};
            assets.push_back(m);
        }
        write_and_index(assets);
        auto db = open_db();
        testing::add_project(db, "prj_auto");
        db.exec("UPDATE projects SET auto_tags_json = '[\"auto\"]' WHERE id = 'prj_auto'");
    }
    codec::json batch(codec::json b) { return ok("cmd_batch_update_assets", {{"batch", std::move(b)}}); }
};

TEST_F(BatchEdit, ChangesOnlyWhatDiffersAndNamesTheStep) {
    const Strings all = {"ast_1", "ast_2", "ast_3"};
    struct Step {
        codec::json batch;
        int changed;
        std::optional<std::string> label;
    };
    const Step steps[] = {
        {{{"asset_ids", all}, {"is_archived", true}}, 3, "移入回收站 (3 项)"},
        {{{"asset_ids", {"ast_2"}}, {"is_archived", false}}, 1, "恢复资产"},
        {{{"asset_ids", all}, {"remove_tags", {" drop "}}}, 1, "批量移除标签"},
        {{{"asset_ids", all}, {"add_tags", {"keep", ""}}}, 0, std::nullopt},
        {{{"asset_ids", {"ast_1", "ast_missing", "ast_2"}}, {"workflow_status", "ready"}, {"project_id", "prj_auto"}},
         2, "批量更新流转状态 (2 项)"},
        {{{"asset_ids", Strings{}}, {"rating", 3}}, 0, std::nullopt},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.batch.dump());
        const auto before = undo_view();
        EXPECT_EQ(batch(s.batch), s.changed);
        EXPECT_EQ(undo_view().undo_label, s.label ? s.label : before.undo_label);
        expect_rebuild_matches("after a batch");
    }
    // The project's automatic tag arrived with the project, in the same step.
    EXPECT_EQ(meta("ast_1").organization.tags, (Strings{"keep", "auto"}));
    EXPECT_EQ(meta("ast_2").organization.project_id, "prj_auto");
    EXPECT_EQ(meta("ast_3").organization.project_id, std::nullopt);

    const auto after = sidecar_texts();
    EXPECT_EQ(undo(), "批量更新流转状态 (2 项)");
    EXPECT_EQ(meta("ast_1").organization.tags, Strings{"keep"});
    EXPECT_EQ(meta("ast_1").organization.workflow_status, "draft");
    EXPECT_EQ(redo(), "批量更新流转状态 (2 项)");
    EXPECT_EQ(sidecar_texts(), after);
    expect_rebuild_matches("after undo and redo");
}

TEST_F(BatchEdit, ABatchInWhichEveryAssetFailsReportsTheError) {
    const auto facts = index_facts();
    EXPECT_EQ(call("cmd_batch_update_assets",
                   {{"batch", {{"asset_ids", {"ast_1", "ast_2"}}, {"category_id", "cat_missing"}}}})
                  .text,
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(call("cmd_batch_update_assets", {{"batch", {{"asset_ids", {"ast_gone"}}, {"rating", 2}}}}).text,
              "Asset not found: ast_gone");
    EXPECT_EQ(index_facts(), facts);
    EXPECT_FALSE(undo_view().can_undo);
    EXPECT_EQ(call("cmd_batch_update_assets", {{"batch", {{"rating", 2}}}}).text,
              "invalid args `batch` for command `cmd_batch_update_assets`: missing field `asset_ids`");
}

class BatchWinner : public testing::CatalogueFixture {
protected:
    void SetUp() override {
        use_vault();
        // W is a new version of P, the cover of their chain; A, B, C are W's siblings in the
        // grid; D is already in the trash and E only references the batch.
        auto p = testing::image_meta("ast_p", 500);
        p.organization.is_cover = true;
        std::vector<models::VaultAssetMetaV1> assets{p};
        for (const char* id : {"ast_w", "ast_a", "ast_b", "ast_c", "ast_d", "ast_e"}) {
            auto m = testing::image_meta(id, 1000 + static_cast<int>(assets.size()));
            m.batch_id = std::string(id) == "ast_w" ? " grid-1 " : "grid-1";
            assets.push_back(m);
        }
        assets[1].root_asset_id = "ast_p";
        assets[1].origin_type = "ai_iterate";
        assets[1].lineage_parents = {{"ast_p", "ai_iterate"}};
        assets[5].organization.is_archived = true;
        assets[6].asset_kind = "annotation_ref";
        write_and_index(assets);
    }
    codec::json pick(const std::string& id) { return ok("cmd_pick_batch_winner", {{"assetId", id}}); }
    std::string flags(const std::string& id) {
        const auto m = meta(id).organization;
        return fmt::format("{}{}{}", m.is_favorite ? 'F' : '-', m.is_cover ? 'C' : '-', m.is_archived ? 'A' : '-');
    }
    Strings all_flags() {
        Strings out;
        for (const char* id : {"ast_p", "ast_w", "ast_a", "ast_b", "ast_c", "ast_d", "ast_e"}) out.push_back(flags(id));
        return out;
    }
};

TEST_F(BatchWinner, KeepsTheWinnerArchivesItsSiblingsAndUndoesAsOneStep) {
    const Strings before = {"-C-", "---", "---", "---", "---", "--A", "---"};
    const Strings picked = {"---", "FC-", "--A", "--A", "--A", "--A", "---"};
    ASSERT_EQ(all_flags(), before);
    auto answer = pick("ast_w");
    EXPECT_EQ(answer[0], 3);
    EXPECT_EQ(answer[1]["undo_state"]["undo_label"], "四宫格留 1 汰 3");
    EXPECT_EQ(all_flags(), picked);
    expect_rebuild_matches("after the pick");

    EXPECT_EQ(undo(), "四宫格留 1 汰 3");
    EXPECT_EQ(all_flags(), before);
    expect_rebuild_matches("after its undo");
    EXPECT_EQ(redo(), "四宫格留 1 汰 3");
    EXPECT_EQ(all_flags(), picked);

    // Already the starred cover with no live sibling left: nothing to do.
    EXPECT_EQ(pick("ast_w")[0], 0);
    EXPECT_EQ(undo_view().undo_label, "四宫格留 1 汰 3");
    EXPECT_FALSE(undo_view().can_redo);
}

TEST_F(BatchWinner, AStepThatFailsLeavesNothingChanged) {
    {
        auto db = open_db();
        db.exec("CREATE TRIGGER refuse_c BEFORE UPDATE OF is_archived ON assets WHEN NEW.id = 'ast_c' "
                "BEGIN SELECT RAISE(ABORT, 'archive refused'); END");
    }
    const auto facts = index_facts();
    const auto texts = sidecar_texts();
    EXPECT_EQ(call("cmd_pick_batch_winner", {{"assetId", "ast_w"}}).text, "archive refused");
    EXPECT_EQ(index_facts(), facts);
    EXPECT_EQ(sidecar_texts(), texts);
    EXPECT_FALSE(undo_view().can_undo);
}

TEST_F(BatchWinner, AnAssetWithoutBatchChangesNothing) {
    EXPECT_EQ(pick("ast_p")[0], 0);
    EXPECT_EQ(pick("ast_none")[0], 0);
    EXPECT_FALSE(undo_view().can_undo);
    EXPECT_EQ(call("cmd_pick_batch_winner", {{"assetId", 7}}).text.find("invalid args `assetId`"), 0u);
}

}  // namespace
}  // namespace brevonix::vault
