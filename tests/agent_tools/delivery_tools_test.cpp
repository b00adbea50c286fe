// The delivery and processing tools as an agent calls them: clean copies outside the vault,
// batch deliveries, workflow presets listed and run, and new image versions by padding or cut-out.
#include <sys/stat.h>

#include "agent_tools/bridge_fixture.h"
#include "media/png_text_chunks.h"
#include "presets/preset_store.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;

class DeliveryToolsTest : public AgentBridgeTest {
protected:
    fs::path out_dir() const { return tmp_ / "outbox"; }
};

// An image whose stored file carries a prompt in a PNG text chunk.
std::string png_with_prompt() {
    return media::inject_png_itxt_chunks(small_png(6, 4),
                                         {.asset_id = "ast_fox", .user_prompt = "secret prompt: a red fox"});
}

TEST_F(DeliveryToolsTest, CleanCopyReencodesImagesByTheDestinationsExtension) {
    auto m = image_meta("ast_fox");
    dirs_["ast_fox"] = write_asset(m, png_with_prompt());
    {
        auto db = open_db();
        (void)vault::rebuild_index_from_disk(vault_, db);
    }
    ASSERT_NE(read_file_bytes(dirs_["ast_fox"] / "picture.png").find("secret prompt"), std::string::npos);
    struct Case {
        std::string name;
        std::string magic;
    };
    for (const auto& c :
         std::vector<Case>{{"new/fox.JPEG", "\xFF\xD8\xFF"}, {"fox.gif", "\x89PNG"}, {"fox.webp", "RIFF"}}) {
        const fs::path dest = out_dir() / c.name;
        const auto content = ok_tool("deliver_clean_copy", {{"asset_id", "ast_fox"}, {"dest_path", dest.string()}});
        const std::string bytes = read_file_bytes(dest);
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic) << c.name;
        EXPECT_EQ(bytes.find("secret prompt"), std::string::npos) << c.name;
        EXPECT_EQ(content["bytes_written"], bytes.size());
        EXPECT_EQ(content["prompts_stripped"], true);
        EXPECT_EQ(content["dest_path"], dest.string());
        EXPECT_EQ(content["ok"], true);
    }
    // As stored when the agent asks for it, and for every kind but images.
    const auto raw =
        ok_tool("deliver_clean_copy",
                {{"asset_id", "ast_fox"}, {"dest_path", (out_dir() / "raw.png").string()}, {"strip_prompts", false}});
    EXPECT_EQ(raw["prompts_stripped"], false);
    EXPECT_EQ(read_file_bytes(out_dir() / "raw.png"), read_file_bytes(dirs_["ast_fox"] / "picture.png"));
    const auto doc =
        ok_tool("deliver_clean_copy", {{"asset_id", "ast_doc"}, {"dest_path", (out_dir() / "n.md").string()}});
    EXPECT_EQ(doc["prompts_stripped"], false);
    EXPECT_EQ(read_file_bytes(out_dir() / "n.md"), "# Launch\n\nThe plan.\n");
}

TEST_F(DeliveryToolsTest, DestinationsMustBeAbsoluteAndOutsideTheVault) {
    fs::create_directories(tmp_ / "links");
    fs::create_directory_symlink(vault_, tmp_ / "links" / "to-vault");
    const std::string stored = (dirs_["ast_img"] / "picture.png").string();
    const std::string before = read_file_bytes(stored);
    const std::vector<std::string> refused = {
        "relative/out.png",
        stored,
        (vault_ / "assets" / ".." / "x.png").string(),
        (out_dir() / ".." / "vault" / "y.png").string(),
        (tmp_ / "links" / "to-vault" / "assets" / "z.png").string(),
    };
    for (const auto& dest : refused) {
        const auto error = failed_tool("deliver_clean_copy", {{"asset_id", "ast_img"}, {"dest_path", dest}});
        EXPECT_EQ(error["code"], "INVALID_INPUT") << dest;
        const auto batch = failed_tool("batch_deliver", {{"dest_dir", dest}});
        EXPECT_EQ(batch["code"], "INVALID_INPUT") << dest;
    }
    EXPECT_EQ(read_file_bytes(stored), before);
    EXPECT_FALSE(fs::exists(vault_ / "x.png"));
    EXPECT_EQ(failed_tool("deliver_clean_copy", {{"asset_id", "ast_img"}})["message"], "Missing `dest_path`");
    EXPECT_EQ(failed_tool("deliver_clean_copy", {{"dest_path", "/tmp/x.png"}})["message"], "Missing `asset_id`");
    EXPECT_EQ(failed_tool("deliver_clean_copy",
                          {{"asset_id", "ast_none"}, {"dest_path", (out_dir() / "a.png").string()}})["code"],
              "ASSET_NOT_FOUND");
    EXPECT_EQ(failed_tool("batch_deliver")["message"], "Missing `dest_dir`");
}

TEST_F(DeliveryToolsTest, BatchDeliveryWritesACleanPackageOutsideTheVaultAndChangesNothingInIt) {
    auto m = image_meta("ast_fox");
    dirs_["ast_fox"] = write_asset(m, png_with_prompt());
    {
        auto db = open_db();
        (void)vault::rebuild_index_from_disk(vault_, db);
    }
    (void)take_agent_events();
    const fs::path dest = out_dir() / "client";
    const auto report = ok_tool("batch_deliver", {{"dest_dir", dest.string()}, {"asset_ids", {"ast_fox", "ast_doc"}}});
    EXPECT_EQ(report["exported_count"], 2);
    EXPECT_EQ(report["dest_dir"], dest.string());
    EXPECT_TRUE(report["metadata_stripped"].get<bool>());
    // The prompts go aside into the internal folder, never into a delivered file.
    ASSERT_TRUE(report["prompts_md_path"].is_string());
    EXPECT_NE(report["prompts_md_path"].get<std::string>().find("_INTERNAL_DO_NOT_SEND"), std::string::npos);
    std::size_t delivered = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
        if (!entry.is_regular_file() || entry.path().string().find("_INTERNAL_DO_NOT_SEND") != std::string::npos) continue;
        ++delivered;
        if (entry.path().extension() == ".png") {
            EXPECT_EQ(read_file_bytes(entry.path()).find("secret prompt"), std::string::npos) << entry.path();
        }
    }
    EXPECT_GE(delivered, 2u);
    // Written outside the vault: a call event, no vault update.
    const auto events = take_agent_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "vault://mcp-call-event");
    // A second delivery into the same folder keeps the first one's files.
    const auto again = ok_tool("batch_deliver", {{"dest_dir", dest.string()}, {"asset_ids", {"ast_fox"}}});
    EXPECT_EQ(again["exported_count"], 1);
    const auto unknown = ok_tool("batch_deliver", {{"dest_dir", dest.string()}, {"asset_ids", {"ast_none"}}});
    EXPECT_EQ(unknown["exported_count"], 0);
    EXPECT_EQ(unknown["skipped_count"], 1);
    // A folder that cannot be made fails the call with the delivery's words.
    write_file(out_dir() / "plain", "x");
    const auto blocked = failed_tool("batch_deliver", {{"dest_dir", (out_dir() / "plain" / "sub").string()}});
    EXPECT_EQ(blocked["code"], "IO_FAILED");
    EXPECT_NE(blocked["message"].get<std::string>().find("无法创建导出目录"), std::string::npos) << blocked.dump();
}

TEST_F(DeliveryToolsTest, PresetRunChecksItsActionAndItsArguments) {
    struct Case {
        codec::json args;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"action", ""}}, "INVALID_INPUT", "Unsupported preset_run action `` (expected `list` or `run`)"},
        {{{"action", " Deploy "}},
         "INVALID_INPUT",
         "Unsupported preset_run action `deploy` (expected `list` or `run`)"},
        {{{"action", " RUN "}}, "INVALID_INPUT", "Missing `preset_id` for preset_run action='run'"},
        {{{"action", "run"}, {"preset_id", "preset_social_kit"}, {"dest_dir", "rel"}}, "INVALID_INPUT", ""},
        {{{"action", "run"}, {"preset_id", " preset_none "}}, "INVALID_INPUT", "未找到工作流预设 `preset_none`"},
    };
    for (const auto& c : cases) {
        const auto error = failed_tool("preset_run", c.args);
        EXPECT_EQ(error["code"], c.code) << c.args.dump();
        if (!c.message.empty()) {
            EXPECT_EQ(error["message"], c.message) << c.args.dump();
        }
    }
    EXPECT_EQ(take_agent_events().size(), cases.size());  // a call event each, never a vault update
}

TEST_F(DeliveryToolsTest, PresetRunListsAndRunsOnlyPresetsOpenToAgents) {
    auto presets = workflow_presets::builtin_workflow_presets();
    presets[1].agent_enabled = false;  // the social kit is the user's own
    workflow_presets::save_workflow_presets(config(), presets);

    for (const codec::json& args : {codec::json(nullptr), codec::json{{"action", 3}}, codec::json{{"action", " List"}}}) {
        const auto listed = ok_tool("preset_run", args);
        EXPECT_EQ(listed["count"], 2) << args.dump();
        ASSERT_EQ(listed["presets"].size(), 2u);
        EXPECT_EQ(listed["presets"][0]["id"], "preset_client_clean");
        EXPECT_EQ(listed["presets"][1]["id"], "preset_ai_lineage_pack");
        EXPECT_EQ(listed["presets"][1]["steps"].size(), 2u);
    }
    (void)take_agent_events();

    const fs::path dest = out_dir() / "social";
    const auto closed = failed_tool("preset_run", {{"action", "run"}, {"preset_id", "preset_social_kit"}, {"dest_dir", dest.string()}});
    EXPECT_EQ(closed["code"], "MCP_TOOL_DISABLED");
    EXPECT_EQ(closed["message"], "预设「小红书 / 社媒多渠道发稿包」未开启『允许 AI 助手调用』开关");
    EXPECT_EQ(closed["action"], "open_agent_hub");
    auto events = take_agent_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "vault://mcp-call-event");

    // Opened to agents, it runs: the statuses change, the window hears of it, no step events.
    presets[1].agent_enabled = true;
    workflow_presets::save_workflow_presets(config(), presets);
    const auto report = ok_tool("preset_run", {{"action", " RUN "},
                                               {"preset_id", "小红书 / 社媒多渠道发稿包"},
                                               {"asset_ids", {" ast_img ", "", "ast_doc"}},
                                               {"dest_dir", dest.string()}});
    EXPECT_EQ(report["preset_id"], "preset_social_kit");
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["is_trial"], false);
    EXPECT_EQ(report["processed_count"], 2);
    EXPECT_EQ(report["output_dir"], dest.string());
    EXPECT_EQ(report["steps"][1]["detail"], "已将 2 项作品流转至「ready」（可 ⌘Z 撤销）");
    EXPECT_TRUE(fs::is_regular_file(dest / "发布文案与话题.md"));
    {
        auto db = open_db();
        EXPECT_EQ(column(db, "SELECT workflow_status FROM assets WHERE id IN ('ast_img', 'ast_doc')"),
                  (std::vector<std::string>{"ready", "ready"}));
    }
    events = take_agent_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, "vault://assets-updated");
    EXPECT_FALSE(state.read([](const SharedCoreState& s) { return s.undo_history.view().can_undo; }));
    std::lock_guard lock(shell.mu);
    for (const auto& e : shell.events) EXPECT_NE(e.first, "vault://preset-trial-step");
}

TEST_F(DeliveryToolsTest, PadMakesANewCoverVersionAndCutoutReportsThisSystemsStatus) {
    const auto padded = ok_tool("local_image_process", {{"asset_id", "ast_img"}, {"action", "smart_pad_ratio"}});
    EXPECT_EQ(padded["target_ratio"], "1:1");
    EXPECT_EQ(padded["action"], "smart_pad_ratio");
    const std::string derived = padded["derived_asset_id"];
    auto db = open_db();
    const auto detail = db::get_asset_detail(db, vault_, derived, 0, "k");
    EXPECT_EQ(detail.item.width, detail.item.height);
    EXPECT_EQ(detail.item.root_asset_id, "ast_img");
    EXPECT_TRUE(detail.item.is_cover);
    EXPECT_EQ(take_agent_events().back(), (std::pair<std::string, codec::json>{"vault://assets-updated", ""}));

    const auto wide = ok_tool("local_image_process",
                              {{"asset_id", "ast_img"}, {"action", "smart_pad_ratio"}, {"target_ratio", "16:9"}});
    EXPECT_EQ(wide["target_ratio"], "16:9");

    const auto cutout = failed_tool("local_image_process", {{"asset_id", "ast_img"}});
    EXPECT_EQ(cutout["code"], "INTERNAL");
    EXPECT_EQ(cutout["message"], "本系统没有端侧主体抠图功能（可使用云端算力抠图）");
    for (const std::string action : {"Vision_cutout", " vision_cutout"}) {
        const auto error = failed_tool("local_image_process", {{"asset_id", "ast_img"}, {"action", action}});
        EXPECT_EQ(error["message"], "Unsupported local_image_process action `" + action +
                                        "` (expected `vision_cutout` or `smart_pad_ratio`)");
    }
    EXPECT_EQ(failed_tool("local_image_process")["message"], "Missing required `asset_id`");
}

}  // namespace
}  // namespace brevonix::testing
