// The delivery commands as the interface calls them: through the dispatcher, with a shared
// state holding the vault, the studio branding and the undo history.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "commands/catalogue.h"
#include "common/file_io.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "delivery/commands.h"
#include "delivery_fixture.h"
#include "share_fixture.h"
#include "support/fake_shell.h"

namespace brevonix::share_ai {
namespace {

using codec::json;
using codec::ojson;

class DeliveryCommands : public testing::ShareVaultTest {
protected:
    DeliveryCommands() {
        register_delivery_commands(table);
        vault::register_catalogue_commands(table);  // undo and redo
    }

    app::CommandOutcome call(const char* name, json args) { return dispatcher.call(name, std::move(args)); }
    void open_vault() {
        state.write([&](SharedCoreState& s) { s.vault_root = vault_; });
    }
    std::string status_of(const std::string& id) {
        auto db = open();
        return db::get_asset_detail(db, vault_, id, 1, "k").item.workflow_status.value_or("");
    }
    std::string notes_of(const std::string& id) {
        auto db = open();
        return db::get_asset_detail(db, vault_, id, 1, "k").notes.value_or("");
    }
    std::size_t review_events() {
        std::size_t n = 0;
        for (const auto& [name, payload] : shell.events)
            if (name == "vault://assets-updated" && payload == "client_review_applied") ++n;
        return n;
    }

    app::Runtime runtime{1, 2};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

TEST_F(DeliveryCommands, ReviewReceiptFilesDecisionsAsOneUndoableStep) {
    const auto no_vault = call("cmd_apply_client_review_receipt", {{"items", json::array()}});
    EXPECT_FALSE(no_vault.ok);
    EXPECT_EQ(ojson::parse(no_vault.text)["code"], "VAULT_NOT_CONFIGURED");
    EXPECT_EQ(ojson::parse(no_vault.text)["action"], "switch_vault");

    {
        auto db = open();
        add_asset(db, "ast_a", "code", "a", "", "a.txt");
        add_asset(db, "ast_b", "code", "b", "notes = 'earlier line'", "b.txt");
        add_asset(db, "ast_c", "code", "c", "", "c.txt");
    }
    open_vault();
    const json items = json::array({
        {{"asset_id", " ast_a "}, {"decision", "PASS"}},
        {{"asset_id", "ast_b"}, {"decision", "commented"}, {"comment", "  warmer light  "}},
        {{"asset_id", "ast_c"}, {"decision", "Approve "}, {"comment", nullptr}},
        {{"asset_id", "ast_gone"}, {"decision", "reject"}},
        {{"asset_id", "ast_c"}, {"decision", "maybe"}},
        json::array({"ast_b", "drop", "no budget", "Card"}),
    });
    const auto first = call("cmd_apply_client_review_receipt", {{"items", items}});
    ASSERT_TRUE(first.ok) << first.text;
    const auto r = ojson::parse(first.text);
    EXPECT_EQ(r["updated_count"], 4);  // ast_b changes twice
    EXPECT_EQ(r["approved_count"], 2);
    EXPECT_EQ(r["revision_count"], 1);
    EXPECT_EQ(r["rejected_count"], 1);
    EXPECT_EQ(r["missing_ids"], ojson::array({"ast_gone"}));
    EXPECT_EQ(r["undo_state"]["undo_label"], "回流客户提案审批 (4 项)");
    EXPECT_EQ(status_of("ast_a"), "ready");
    EXPECT_EQ(status_of("ast_b"), "draft");
    EXPECT_EQ(notes_of("ast_b"), "earlier line\n[甲方修改意见] warmer light\n[甲方未采用说明] no budget");
    EXPECT_EQ(review_events(), 1u);

    // The same review again changes nothing and pushes nothing, but still announces itself.
    const auto again = ojson::parse(call("cmd_apply_client_review_receipt", {{"items", json::array({items[0], items[1]})}}).text);
    EXPECT_EQ(again["updated_count"], 1);  // ast_b's status goes back to review; the note line is there already
    const auto third = ojson::parse(call("cmd_apply_client_review_receipt", {{"items", json::array({items[0]})}}).text);
    EXPECT_EQ(third["updated_count"], 0);
    EXPECT_EQ(third["approved_count"], 1);
    EXPECT_EQ(third["undo_state"]["undo_label"], again["undo_state"]["undo_label"]);
    EXPECT_EQ(review_events(), 3u);

    // One undo takes the whole first review back.
    ASSERT_TRUE(call("cmd_undo", json::object()).ok);
    ASSERT_TRUE(call("cmd_undo", json::object()).ok);
    EXPECT_EQ(status_of("ast_a"), "draft");
    EXPECT_EQ(notes_of("ast_b"), "earlier line");

    const auto bad = call("cmd_apply_client_review_receipt", {{"items", json::array({{{"asset_id", "x"}}})}});
    EXPECT_FALSE(bad.ok);
}

TEST_F(DeliveryCommands, DeliveryAndGalleryUseTheStudioBranding) {
    {
        auto db = open();
        add_asset(db, "ast_a", "image", testing::drawn_image(20, 10), "", "a.png");
    }
    open_vault();
    state.write([](SharedCoreState& s) {
        s.studio_brand_name = "Lumen & Co";
        s.studio_show_vex_badge = false;
    });
    const std::string dest = (tmp_ / "out").string();
    const auto delivered = call("cmd_batch_deliver_assets",
                                {{"options", {{"asset_ids", {"ast_a"}}, {"dest_dir", dest}, {"format", "jpg"},
                                              {"generate_proposal_gallery", true}}},
                                 {"taskId", "tsk_delivery"}});
    ASSERT_TRUE(delivered.ok) << delivered.text;
    const auto report = ojson::parse(delivered.text);
    EXPECT_EQ(report["verified_clean_count"], 1);
    const std::string page = read_file_bytes(report["proposal_gallery_path"].get<std::string>());
    EXPECT_NE(page.find("Lumen &amp; Co · 全模态提案审阅画廊"), std::string::npos);
    EXPECT_EQ(page.find("plg-footer\">"), std::string::npos);  // the branding turns the badge off
    bool done = false;
    for (const auto& [name, payload] : shell.events)
        if (name == "vault://media-task-progress" && payload["task_id"] == "tsk_delivery" && payload["status"] == "done")
            done = true;
    EXPECT_TRUE(done);

    const json gallery{{"assetIds", {"ast_a"}}, {"destPath", dest + "/g.html"}, {"title", "Pitch"},
                       {"includePrompts", false}};
    const auto count = call("cmd_export_offline_gallery_html", gallery);
    ASSERT_TRUE(count.ok) << count.text;
    EXPECT_EQ(count.text, "1");
    EXPECT_NE(read_file_bytes(dest + "/g.html").find("<span class=\"brand\">Lumen &amp; Co</span>"), std::string::npos);

    const auto empty = call("cmd_batch_deliver_assets", {{"options", {{"dest_dir", " "}, {"format", "png"}}}});
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.text, "目标导出目录不能为空");
}

}  // namespace
}  // namespace brevonix::share_ai
