#include <gtest/gtest.h>

#include "agent/review_fixture.h"

namespace brevonix::mcp_host {
namespace {

using codec::json;

class ReviewCommands : public testing::ReviewInboxFixture {
protected:
    std::vector<std::pair<std::string, json>> events() {
        std::lock_guard lock(shell.mu);
        return shell.events;
    }
};

TEST_F(ReviewCommands, EnqueueNeedsAnOpenVaultWhileTheListingDoesNot) {
    const auto out = call("cmd_enqueue_agent_review", {{"assetId", "ast_a"}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "请先打开一个翠隼资产库");
    put_item("rev_x", "ast_a", 5, "pending");
    EXPECT_EQ(ok("cmd_list_review_inbox").size(), 1u);
    EXPECT_TRUE(events().empty());
}

TEST_F(ReviewCommands, EnqueueAnnouncesTheAssetAndTheListingShowsItNewestFirst) {
    use_vault();
    add_asset("ast_a", {annotation("n1"), annotation("n2")});
    put_item("rev_done", "ast_a", 1, "resolved");
    put_item("rev_later", "ast_a", 9'000'000'000'000, "pending");  // a clock ahead of ours

    const auto queued = call("cmd_enqueue_agent_review",
                             {{"assetId", "ast_a"}, {"annotationIds", json::array({"n2"})}, {"note", " soften "}});
    ASSERT_TRUE(queued.ok) << queued.text;
    std::vector<std::string> keys;
    const auto ordered = codec::ojson::parse(queued.text);
    for (const auto& [key, value] : ordered.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "asset_id", "asset_title", "media_type", "file_abs_path", "status",
                                              "created_at", "annotations", "context_md_path", "frame_paths", "note",
                                              "prompt_block"}));
    const json item = json::parse(queued.text);
    EXPECT_EQ(item["annotations"].size(), 1u);
    EXPECT_EQ(item["annotations"][0]["id"], "n2");
    EXPECT_EQ(item["note"], "soften");
    EXPECT_EQ(item["status"], "pending");
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, json>>{{"vault://assets-updated", "ast_a"}}));
    EXPECT_EQ(statuses("ast_a"), (std::vector<std::string>{"n1:open", "n2:sent"}));

    const auto out = call("cmd_list_review_inbox", {{"includeResolved", false}});
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text.rfind("[{\"id\":\"rev_later\",\"asset_id\":\"ast_a\",\"asset_title\":\"t\"", 0), 0u) << out.text;
    const json pending = json::parse(out.text);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[1], item);
    const json all = ok("cmd_list_review_inbox", {{"includeResolved", true}});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2]["id"], "rev_done");

    const auto missing = call("cmd_enqueue_agent_review", {{"assetId", "ast_zz"}, {"note", "x"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "Asset not found: ast_zz");
    EXPECT_EQ(events().size(), 1u);
}

}  // namespace
}  // namespace brevonix::mcp_host
