// The text artifact commands as the interface calls them: arguments checked before the work,
// the vault taken from the shared state, a version answered with its detail.
#include <gtest/gtest.h>

#include "commands/automation_run.h"
#include "commands/text_artifacts.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

using codec::json;

class TextArtifactCommands : public testing::CommandFixture {
protected:
    TextArtifactCommands() { register_text_artifact_commands(table); }
};

TEST_F(TextArtifactCommands, ArtifactThenVersionThroughTheDispatcher) {
    EXPECT_EQ(call("cmd_ingest_text_artifact", {{"request", {{"content", "x"}}}}).text, "Vault not configured");
    use_vault();
    // Only the user's rules: the tags checked below are the artifact's own.
    models::AutomationConfig rules_only;
    rules_only.auto_tag = false;
    rules_only.auto_categorize = false;
    (void)save_automation_config(vault_, rules_only);

    const json made = ok("cmd_ingest_text_artifact",
                         {{"request", {{"content", "def f():\n    pass\n"}, {"media_type", "code"},
                                       {"code_language", "Python"}, {"title", "F"}, {"tags", {"t1"}}}}});
    ASSERT_TRUE(made.is_object());
    EXPECT_EQ(made["deduplicated"], false);
    const std::string parent = made["asset_id"];

    const json detail = ok("cmd_update_text_artifact_version",
                           {{"request", {{"parent_asset_id", parent}, {"content", "def f():\n    return 1\n"},
                                         {"edit_note", "return one"}}}});
    ASSERT_TRUE(detail.is_object());
    const json& item = detail["item"];
    EXPECT_NE(item["id"], parent);
    EXPECT_EQ(item["root_asset_id"], parent);
    EXPECT_EQ(detail["file_name"], "artifact.py");
    EXPECT_EQ(detail["code_language"], "python");
    EXPECT_EQ(item["title"], "F");
    EXPECT_EQ(item["user_prompt"], "return one");
    EXPECT_EQ(item["tags"], json::array({"t1"}));
    EXPECT_EQ(item["is_cover"], true);
    // The cover moved with the save, which the undo history does not offer to take back.
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.undo_history.view().can_undo; }), false);

    EXPECT_EQ(call("cmd_update_text_artifact_version",
                   {{"request", {{"parent_asset_id", "ast_gone"}, {"content", "x"}}}})
                  .text,
              "父版本资产不存在: ast_gone");
}

TEST_F(TextArtifactCommands, MalformedRequestsFailBeforeTheCommandRuns) {
    // No vault is open: only the argument check can answer these.
    const auto missing = call("cmd_ingest_text_artifact", {{"request", {{"title", "t"}}}});
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.text.find("missing field `content`"), std::string::npos) << missing.text;
    const auto wrong = call("cmd_ingest_text_artifact", {{"request", {{"content", "c"}, {"tags", "a"}}}});
    EXPECT_NE(wrong.text.find("tags"), std::string::npos) << wrong.text;
    const auto null_cover = call("cmd_update_text_artifact_version",
                                 {{"request", {{"parent_asset_id", "p"}, {"content", "c"}, {"set_as_cover", nullptr}}}});
    EXPECT_NE(null_cover.text.find("set_as_cover"), std::string::npos) << null_cover.text;
}

}  // namespace
}  // namespace brevonix::vault
