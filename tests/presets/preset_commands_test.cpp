#include <gtest/gtest.h>

#include "presets/commands.h"
#include "presets/preset_store.h"
#include "workbench/command_fixture.h"

namespace brevonix::workflow_presets {
namespace {

using codec::json;

class PresetCommands : public testing::WorkbenchCommandFixture {
protected:
    PresetCommands() { register_preset_commands(table); }
};

TEST_F(PresetCommands, ListSaveAndCatalogue) {
    const json listed = ok("cmd_list_workflow_presets");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1]["id"], "preset_social_kit");
    EXPECT_TRUE(listed[1]["default_dest_dir"].is_null());
    EXPECT_EQ(ok("cmd_list_preset_step_catalog").size(), 9u);

    json mine = listed[0];
    mine["id"] = "preset_custom_k";
    mine["builtin"] = false;
    mine.erase("export_format");
    const json saved = ok("cmd_save_workflow_presets", {{"presets", {mine}}});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["export_format"], "png");
    EXPECT_EQ(ok("cmd_list_workflow_presets"), saved);

    // A preset without its steps is refused before anything is written.
    json broken = mine;
    broken.erase("steps");
    const auto refused = call("cmd_save_workflow_presets", {{"presets", {broken}}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text.rfind("invalid args `presets` for command `cmd_save_workflow_presets`: ", 0), 0u)
        << refused.text;
    EXPECT_NE(refused.text.find("steps"), std::string::npos) << refused.text;
    EXPECT_EQ(ok("cmd_list_workflow_presets"), saved);
    EXPECT_EQ(call("cmd_cancel_preset_run", {{"runId", "prun_none"}}).text, "false");
}

TEST_F(PresetCommands, RunsWithoutAVaultAskForOne) {
    const auto out = call("cmd_run_workflow_preset", {{"request", {{"preset_id", "preset_social_kit"}}}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text,
              R"({"code":"VAULT_NOT_CONFIGURED","message":"当前尚未打开本地资产库（Vault），请先选择或创建资产库文件夹",)"
              R"("action":"switch_vault","next":"Ask the user to open or select a Vault folder in Brevonix Desktop."})");
    EXPECT_EQ(call("cmd_run_workflow_preset", {{"request", json::object()}}).text,
              "invalid args `request` for command `cmd_run_workflow_preset`: missing field `preset_id`");
}

TEST_F(PresetCommands, ARealRunIsOneUndoStepAndATrialAnnouncesNothing) {
    use_vault();
    const std::string a = add_image(testing::solid_png(20, 20, {1, 2, 3, 255}));
    const std::string dest = (tmp_ / "out").string();

    const json trial = ok("cmd_run_workflow_preset", {{"request", {{"preset_id", "preset_social_kit"}, {"is_trial", true}}}});
    EXPECT_TRUE(trial["ok"]);
    EXPECT_TRUE(events_named("vault://assets-updated").empty());
    EXPECT_EQ(events_named("vault://preset-trial-step").size(), 4u);
    EXPECT_FALSE(can_undo());

    const json real = ok("cmd_run_workflow_preset",
                         {{"request", json::array({"preset_social_kit", json::array({a}), nullptr, dest, false})}});
    EXPECT_TRUE(real["ok"]);
    EXPECT_EQ(real["steps"][1]["detail"], "已将 1 项作品流转至「ready」（可 ⌘Z 撤销）");
    EXPECT_EQ(events_named("vault://assets-updated"), std::vector<std::string>{"\"preset_executed\""});
    EXPECT_TRUE(can_undo());
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.undo_history.view().undo_label; }), "批量更新流转状态");
}

}  // namespace
}  // namespace brevonix::workflow_presets
