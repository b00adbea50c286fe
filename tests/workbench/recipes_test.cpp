#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/organization.h"
#include "platform/vision_bridge.h"
#include "workbench/recipes.h"
#include "workbench_fixture.h"

namespace brevonix::workbench_compose {
namespace {

namespace fs = std::filesystem;

// A segmentation engine that keeps the left half of any picture as the subject.
fs::path g_recipe_subject_mask;
extern "C" int recipe_half_subject_cutout(const char* input, const char* output, const char* background,
                                          const char* mask_out, char** error_out) {
    return platform::composite_subject_with_mask(input, g_recipe_subject_mask, output, background, mask_out, error_out);
}
const VisionCutoutBridge kHalfSubjectEngine{&recipe_half_subject_cutout, &brevonix_vision_cutout_free};

class WorkbenchRecipes : public testing::WorkbenchFixture {
protected:
    WorkbenchRecipes() {
        testing::write_file(g_recipe_subject_mask = tmp_ / "recipe_subject.png",
                            testing::split_png(16, 9, {255, 255, 255, 255}, {0, 0, 0, 255}));
    }
    ~WorkbenchRecipes() override { g_recipe_subject_mask.clear(); }

    void sql(const std::string& statement) { db_->exec(statement); }
    models::PromptTemplateRecord distill(const std::string& id) {
        return distill_recipe_from_asset(vault_, *db_, id, kPort, kKey);
    }
    RecipePostStepsResult post(const std::string& id, const codec::json& steps,
                               const VisionCutoutBridge& bridge = kHalfSubjectEngine) {
        return execute_recipe_post_steps(vault_, *db_, id, codec::from_value<std::vector<models::RecipePostStep>>(steps),
                                         kPort, kKey, bridge);
    }
    std::string status_of(const std::string& id) {
        return column(*db_, "SELECT COALESCE(workflow_status, 'draft') FROM assets WHERE id = '" + id + "'").at(0);
    }

    std::string wide_ = add_image(testing::solid_png(160, 90, {30, 60, 90, 255}));
};

TEST_F(WorkbenchRecipes, DistilledTemplateOfAHighRatedImage) {
    sql("UPDATE assets SET rating = 5, model = 'flux-pro', provider = 'Manual', user_prompt = '  a harbour at dawn  ' "
        "WHERE id = '" + wide_ + "'");
    const auto tpl = distill(wide_);
    EXPECT_EQ(tpl.id, "");
    EXPECT_EQ(tpl.title, "Harbour · 复用提示词");
    EXPECT_EQ(tpl.description, "由作品「Harbour」（1 版本链）一键提炼沉淀的可复用提示词");
    EXPECT_EQ(tpl.content,
              "a harbour at dawn\n\n[可调变量] 主体：{{主体:保持参考图主体}} ｜ 光影：{{光影:柔和自然光|暗房电影光|极简棚拍光}} "
              "｜ 比例：{{画面比例:16:9|1:1|3:4|16:9}}");
    EXPECT_EQ(tpl.preferred_ratio, "16:9");
    EXPECT_EQ(tpl.performance_note, "源自 5★ 高分作品");
    EXPECT_EQ(tpl.preferred_model, "flux-pro");
    EXPECT_EQ(tpl.target_provider, "Manual");  // only the exact "manual" is left out
    EXPECT_EQ(tpl.negative_prompt, "低质感、畸变、多余水印文字、杂乱背景");
    EXPECT_EQ(tpl.tags, (std::vector<std::string>{"dawn", "sea"}));
    EXPECT_EQ(tpl.source_asset_id, wide_);
    EXPECT_EQ(tpl.cover_asset_id, wide_);
    EXPECT_EQ(tpl.modality, "image");
    EXPECT_TRUE(tpl.ref_asset_ids.empty());  // its own root, without parents
    ASSERT_TRUE(tpl.reference_thumb_url);
    EXPECT_NE(tpl.reference_thumb_url->find("k=mediakey"), std::string::npos);
    EXPECT_GT(tpl.created_at, 0);
    EXPECT_EQ(tpl.created_at, tpl.updated_at);
    EXPECT_FALSE(tpl.requires_subject_input);
    EXPECT_TRUE(tpl.post_steps.empty());
}

TEST_F(WorkbenchRecipes, PromptChoiceAndWrapping) {
    const std::string sample =
        "高质感产品摄影，{{主体}}，放置在{{背景材质:天然石灰岩|温润青玉|拉丝黑钛}}展台，采用{{光线:柔和自然光|伦勃朗暗调光}}，"
        "构图克制留白";
    const std::string tail =
        "\n\n[可调变量] 主体：{{主体:保持参考图主体}} ｜ 光影：{{光影:柔和自然光|暗房电影光|极简棚拍光}} ｜ "
        "比例：{{画面比例:1:1|1:1|3:4|16:9}}";
    struct Case {
        const char* user;     // SQL literal
        const char* revised;  // SQL literal
        std::string want;
    };
    const Case cases[] = {
        {"'杯子，{{光线:柔光}}'", "NULL", "杯子，{{光线:柔光}}"},
        {"'只有 {{ 一半'", "NULL", "只有 {{ 一半" + tail},
        {"'   '", "' 修订的提示词 '", "修订的提示词" + tail},
        {"NULL", "''", sample},
    };
    // Without width and height the ratio slot says 1:1 and no preferred ratio is given.
    sql("UPDATE assets SET width = NULL, height = NULL, rating = 3, provider = 'manual' WHERE id = '" + wide_ + "'");
    for (const auto& c : cases) {
        sql(std::string("UPDATE assets SET user_prompt = ") + c.user + ", revised_prompt = " + c.revised +
            " WHERE id = '" + wide_ + "'");
        const auto tpl = distill(wide_);
        EXPECT_EQ(tpl.content, c.want) << c.user;
        EXPECT_FALSE(tpl.preferred_ratio);
        EXPECT_FALSE(tpl.performance_note);
        EXPECT_FALSE(tpl.target_provider);
    }
}

TEST_F(WorkbenchRecipes, UntitledAssetAndItsFirstFourParents) {
    std::vector<std::string> parents;
    for (int i = 0; i < 6; ++i)
        parents.push_back(add_image(testing::solid_png(4, 4, {std::uint8_t(10 * i), 1, 2, 255}), "p"));
    const std::string child = add_image(testing::solid_png(8, 4, {9, 9, 9, 255}), std::nullopt);
    for (int i = 0; i < 6; ++i) {
        const std::string v = "VALUES ('" + parents[i] + "', '" + child + "', ";
        sql("INSERT INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) " + v + "'ai_reference', " +
            std::to_string(i) + ")");
        // a second edge from the same parent is not a second reference
        sql("INSERT INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) " + v + "'ai_iterate', " +
            std::to_string(i) + ")");
    }
    const auto tpl = distill(child);
    EXPECT_EQ(tpl.title, "高分提示词模板 · 复用提示词");
    EXPECT_EQ(tpl.description, "由作品「高分提示词模板」（1 版本链）一键提炼沉淀的可复用提示词");
    ASSERT_EQ(tpl.ref_asset_ids.size(), 4u);
    for (const auto& id : tpl.ref_asset_ids) {
        EXPECT_NE(std::find(parents.begin(), parents.end(), id), parents.end()) << id;
        EXPECT_EQ(std::count(tpl.ref_asset_ids.begin(), tpl.ref_asset_ids.end(), id), 1);
    }
    EXPECT_EQ(testing::failure_of([&] { (void)distill("ast_missing"); }), "Asset not found: ast_missing");
}

TEST_F(WorkbenchRecipes, PadThenStatusWorkOnTheNewVersion) {
    const auto r = post(wide_, codec::json::parse(R"([
        {"id": "ps_0_smart_pad_ratio", "kind": "smart_pad_ratio"},
        {"id": "ps_1_set_workflow_status", "kind": "set_workflow_status", "params": null}
    ])"));
    ASSERT_EQ(r.outcomes.size(), 2u);
    EXPECT_TRUE(r.outcomes[0].ok) << r.outcomes[0].message;
    EXPECT_EQ(r.outcomes[0].message, "已规范扩边至 3:4");
    EXPECT_EQ(r.outcomes[1].message, "流转状态已更新为 review");
    EXPECT_NE(r.final_asset_id, wide_);
    EXPECT_EQ(r.outcomes[0].asset_id, r.final_asset_id);
    EXPECT_EQ(r.outcomes[1].asset_id, r.final_asset_id);
    EXPECT_EQ(edges_into(r.final_asset_id), (std::vector<std::string>{wide_ + ">local_compose"}));
    const auto pixels = testing::Pixels::of_file(db::get_asset_detail(*db_, vault_, r.final_asset_id, kPort, kKey).file_abs_path);
    EXPECT_EQ(pixels.width * 4, pixels.height * 3);
    EXPECT_EQ(cover_of_chain(wide_), r.final_asset_id);
    EXPECT_EQ(status_of(r.final_asset_id), "review");
    EXPECT_EQ(status_of(wide_), "draft");
    EXPECT_EQ(r.undo_entries.size(), 1u);  // the reframe's own entry is not kept
}

TEST_F(WorkbenchRecipes, AFailingStepLeavesTheRestRunning) {
    sql("UPDATE assets SET project_id = NULL WHERE id = '" + wide_ + "'");
    const auto r = post(wide_, codec::json::parse(R"([
        {"id": "a", "kind": "Vision_Cutout"},
        {"id": "b", "kind": "vision_cutout", "params": {"bg_hex": 7}},
        {"id": "c", "kind": "assign_project_tags", "params": {"project_id": "  ", "tags": ["  ", "人像", 7, "人像", "sea"]}},
        {"id": "d", "kind": "set_workflow_status", "params": {"status": "待发"}}
    ])"),
                        platform_cutout_bridge());
    ASSERT_EQ(r.outcomes.size(), 4u);
    EXPECT_EQ(r.outcomes[0], (PostStepRunOutcome{"a", "Vision_Cutout", "未知后处理步骤类型: Vision_Cutout", {}, false}));
    EXPECT_EQ(r.outcomes[1], (PostStepRunOutcome{"b", "vision_cutout", "本系统没有端侧主体抠图功能（可使用云端算力抠图）", {}, false}));
    EXPECT_EQ(r.outcomes[2], (PostStepRunOutcome{"c", "assign_project_tags", "已自动归类并追加标签", wide_, true}));
    EXPECT_EQ(r.outcomes[3], (PostStepRunOutcome{"d", "set_workflow_status", "流转状态已更新为 待发", wide_, true}));
    EXPECT_EQ(status_of(wide_), "ready");
    EXPECT_EQ(r.final_asset_id, wide_);
    EXPECT_EQ(db::fetch_tags_for_asset(*db_, wide_), (std::vector<std::string>{"dawn", "sea", "人像"}));
    EXPECT_EQ(column(*db_, "SELECT COALESCE(project_id, '<none>') FROM assets WHERE id = '" + wide_ + "'").at(0), "<none>");
    EXPECT_EQ(r.undo_entries.size(), 2u);
    EXPECT_EQ(asset_count(), 1);
}

TEST_F(WorkbenchRecipes, CutoutThenProjectWithItsOwnTags) {
    sql("INSERT INTO projects (id, name, created_at, auto_tags_json) "
        "VALUES ('prj_a', 'A', 1, '[\"客户A\"]')");
    const auto r = post(wide_, codec::json::parse(R"([
        {"id": "cut", "kind": "vision_cutout"},
        {"id": "org", "kind": "assign_project_tags", "params": {"project_id": "prj_a", "tags": ["精修"]}}
    ])"));
    ASSERT_EQ(r.outcomes.size(), 2u);
    EXPECT_TRUE(r.outcomes[0].ok) << r.outcomes[0].message;
    EXPECT_TRUE(r.outcomes[0].message.starts_with("原生硬件抠图完成 (")) << r.outcomes[0].message;
    EXPECT_TRUE(r.outcomes[0].message.ends_with("ms)")) << r.outcomes[0].message;
    EXPECT_NE(r.final_asset_id, wide_);
    EXPECT_EQ(edges_into(r.final_asset_id), (std::vector<std::string>{wide_ + ">local_cutout"}));
    EXPECT_EQ(cover_of_chain(wide_), r.final_asset_id);
    EXPECT_EQ(column(*db_, "SELECT project_id FROM assets WHERE id = '" + r.final_asset_id + "'").at(0), "prj_a");
    EXPECT_EQ(db::fetch_tags_for_asset(*db_, r.final_asset_id),
              (std::vector<std::string>{"dawn", "sea", "客户A", "抠图", "精修"}));
    EXPECT_EQ(db::fetch_tags_for_asset(*db_, wide_), (std::vector<std::string>{"dawn", "sea"}));
}

}  // namespace
}  // namespace brevonix::workbench_compose
