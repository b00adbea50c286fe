#include <gtest/gtest.h>

#include "common/encoding.h"
#include "workbench/command_fixture.h"
#include "workbench/commands.h"

namespace brevonix::workbench_compose {
namespace {

using codec::json;

class WorkbenchCommands : public testing::WorkbenchCommandFixture {
protected:
    WorkbenchCommands() { register_workbench_commands(table); }
};

TEST_F(WorkbenchCommands, EachCommandStoresAndAnnouncesItsVersion) {
    use_vault();
    const std::string a = add_image(testing::solid_png(40, 20, {200, 100, 50, 255}));
    const std::string b = add_image(testing::solid_png(20, 40, {50, 100, 200, 255}));

    const json graded = ok("cmd_grade_image_adjustments", {{"req", {{"asset_id", a}, {"saturation", -1}}}});
    EXPECT_EQ(graded["item"]["title"], "Harbour · 色彩微调");
    EXPECT_NE(graded["item"]["thumb_url"].get<std::string>().find("127.0.0.1:4321"), std::string::npos);

    // the array form carries the same values in the record's order
    const json reframed = ok("cmd_reframe_and_pad_asset", {{"req", json::array({a, "4:3"})}});
    EXPECT_EQ(reframed["derived_asset"]["item"]["title"], "Harbour · 4:3 扩边留白");
    EXPECT_TRUE(reframed["outpaint_mask_path"].is_null());

    const json sheet = ok("cmd_compose_reference_sheet", {{"req", {{"asset_ids", {a, b}}, {"max_width", 800}}}});
    EXPECT_EQ(sheet["item"]["width"], 800);

    const std::string mask = encoding::base64_encode(testing::solid_png(40, 20, {255, 255, 255, 255}));
    const json masked = ok("cmd_save_inpaint_mask_composite",
                           {{"req", {{"asset_id", a}, {"mask_png_base64", mask}, {"composite_png_base64", mask},
                                     {"save_composite_as_version", true}}}});
    EXPECT_TRUE(std::filesystem::is_regular_file(masked["mask_abs_path"].get<std::string>()));

    EXPECT_EQ(announced(),
              (std::vector<std::string>{graded["item"]["id"], reframed["derived_asset"]["item"]["id"],
                                        sheet["item"]["id"], masked["derived_composite_asset"]["item"]["id"]}));
    // Versions and their cover changes are not undo steps.
    EXPECT_FALSE(can_undo());

    const auto cutout = call("cmd_workbench_cutout_subject", {{"req", {{"asset_id", a}}}});
    EXPECT_FALSE(cutout.ok);
    EXPECT_EQ(cutout.text, "本系统没有端侧主体抠图功能（可使用云端算力抠图）");
    EXPECT_EQ(announced().size(), 4u);
}

TEST_F(WorkbenchCommands, ArgumentsAreCheckedBeforeTheVault) {
    const std::pair<const char*, json> calls[] = {
        {"cmd_workbench_cutout_subject", {{"asset_id", "x"}}},
        {"cmd_grade_image_adjustments", {{"asset_id", "x"}}},
        {"cmd_save_inpaint_mask_composite", {{"asset_id", "x"}, {"mask_png_base64", ""}}},
        {"cmd_reframe_and_pad_asset", {{"asset_id", "x"}, {"target_ratio", "1:1"}}},
        {"cmd_compose_reference_sheet", {{"asset_ids", {"x", "y"}}}},
    };
    for (const auto& [name, req] : calls) EXPECT_EQ(call(name, {{"req", req}}).text, "Vault not configured") << name;

    use_vault();
    const auto missing = call("cmd_reframe_and_pad_asset", {{"req", {{"asset_id", "x"}}}});
    EXPECT_EQ(missing.text, "invalid args `req` for command `cmd_reframe_and_pad_asset`: missing field `target_ratio`");
    const auto null_number = call("cmd_grade_image_adjustments", {{"req", {{"asset_id", "x"}, {"brightness", nullptr}}}});
    EXPECT_FALSE(null_number.ok);
    EXPECT_NE(null_number.text.find("brightness"), std::string::npos) << null_number.text;
    const auto unknown = call("cmd_grade_image_adjustments", {{"req", {{"asset_id", "ast_x"}}}});
    EXPECT_EQ(unknown.text, "资产不存在: ast_x");
}

TEST_F(WorkbenchCommands, DistillingADraftStoresAndAnnouncesNothing) {
    EXPECT_EQ(call("cmd_distill_recipe_from_asset", {{"assetId", "x"}}).text, "Vault not configured");
    use_vault();
    const std::string a = add_image(testing::solid_png(30, 40, {10, 20, 30, 255}));
    const json draft = ok("cmd_distill_recipe_from_asset", {{"assetId", a}});
    EXPECT_EQ(draft["id"], "");
    EXPECT_EQ(draft["preferred_ratio"], "3:4");
    EXPECT_NE(draft["reference_thumb_url"].get<std::string>().find("127.0.0.1:4321"), std::string::npos);
    EXPECT_EQ(models::load_merged_prompt_templates(vault_).size(), 0u);
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(call("cmd_distill_recipe_from_asset", {{"assetId", "ast_x"}}).text, "Asset not found: ast_x");
}

}  // namespace
}  // namespace brevonix::workbench_compose
