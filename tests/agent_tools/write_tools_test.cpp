// The write tools as an agent calls them: organising an asset, storing artifacts as linked
// versions that answer the user's review requests, and the context pack.
#include "agent_tools/bridge_fixture.h"
#include "common/encoding.h"

namespace brevonix::testing {
namespace {

class WriteToolsTest : public AgentBridgeTest {
protected:
    // Reads the provider from the index row, not from a tool's answer. at(0) throws if the asset
    // has no row, so a missing asset fails the test and does not pass as an empty provider.
    std::string provider_of(const std::string& asset_id) {
        auto db = open_db();
        return column(db, "SELECT provider FROM assets WHERE id = '" + asset_id + "'").at(0);
    }
};

TEST_F(WriteToolsTest, OrganizeMergesTagsClampsTheRatingAndLeavesNoUndo) {
    (void)ok_tool("asset_organize", {{"asset_id", "ast_img"}, {"tags", {"old"}}});
    // The tags replace the earlier one, and b is trimmed. Then add_tags is merged in: b is already
    // there, c is taken once, and the number and the blank are dropped, which leaves a, b, c. The
    // rating of 9 is clamped to 5.
    const auto merged = ok_tool("asset_organize", {{"asset_id", "ast_img"},
                                                   {"tags", {"a", " b "}},
                                                   {"add_tags", {"b", "c", "c", 7, " "}},
                                                   {"rating", 9},
                                                   {"title", "New title"},
                                                   {"workflow_status", "approved"}});
    EXPECT_EQ(merged["tags"], (codec::json{"a", "b", "c"}));
    EXPECT_EQ(merged["rating"], 5);
    EXPECT_EQ(merged["title"], "New title");
    EXPECT_EQ(merged["ok"], true);
    EXPECT_EQ(merged["resolved_annotations"], 0);
    // The answer alone would not prove that the clamped value was stored, so it is read back as
    // well.
    EXPECT_EQ(meta("ast_img").organization.rating, 5);

    struct Case {
        codec::json rating;
        int stored;
    };
    // The rows run in order on one asset, and each starts from the rating the last one left. -2 is
    // clamped to 0, then 3.5 and the string leave that 0 alone. 3 is stored, and the last number,
    // too large for a signed 64-bit integer, leaves the 3 in place.
    for (const auto& c :
         std::vector<Case>{{-2, 0}, {3.5, 0}, {"4", 0}, {3, 3}, {codec::json(18446744073709551615ULL), 3}})
        EXPECT_EQ(ok_tool("asset_organize", {{"asset_id", "ast_img"}, {"rating", c.rating}})["rating"], c.stored)
            << c.rating.dump();
    // add_tags alone appends to the current tags; an empty list clears them.
    EXPECT_EQ(ok_tool("asset_organize", {{"asset_id", "ast_img"}, {"add_tags", {"x", "a"}}})["tags"],
              (codec::json{"a", "b", "c", "x"}));
    EXPECT_EQ(ok_tool("asset_organize", {{"asset_id", "ast_img"}, {"tags", codec::json::array()}})["tags"],
              codec::json::array());
    // None of the edits above may offer the user an undo step.
    EXPECT_FALSE(undo_view().can_undo);
    expect_rebuild_matches("after agent edits");
}

TEST_F(WriteToolsTest, OrganizeErrorsNameWhatFailed) {
    EXPECT_EQ(failed_tool("asset_organize")["message"], "Missing `asset_id`");
    // The same missing asset gives two codes, depending on the arguments. Tags to add need the
    // current tags first, and that lookup reports ASSET_NOT_FOUND. With a rating alone the error
    // comes from the update and is INVALID_INPUT, as checked next.
    EXPECT_EQ(failed_tool("asset_organize", {{"asset_id", "ast_none"}, {"add_tags", {"x"}}})["code"],
              "ASSET_NOT_FOUND");
    const auto update = failed_tool("asset_organize", {{"asset_id", "ast_none"}, {"rating", 2}});
    EXPECT_EQ(update["code"], "INVALID_INPUT");
    EXPECT_EQ(update["message"], "Asset not found: ast_none");
}

TEST_F(WriteToolsTest, OrganizeResolvesTheNamedAnnotations) {
    const auto content = ok_tool(
        "asset_organize", {{"asset_id", "ast_ann"}, {"resolve_annotation_ids", {"an1", " "}}, {"agent_reply", "done"}});
    // The blank id is dropped and does not count as an annotation or as an error, so the number is
    // 1.
    EXPECT_EQ(content["resolved_annotations"], 1);
    // an2 was not named and stays open. an3 was resolved before the call.
    EXPECT_EQ(statuses("ast_ann"), (std::vector<std::string>{"an1:resolved", "an2:open", "an3:resolved"}));
}

TEST_F(WriteToolsTest, TextArtifactIsStoredForTheClientAndAnswersTheReviewRequest) {
    // The request must be waiting before the artifact arrives, because the end of the test checks
    // that storing the artifact closes it.
    const auto request = enqueue("ast_ann");
    ASSERT_EQ(request.status, "pending");
    const auto content = ok_tool("asset_ingest_artifact", {{"content", "# Reworked\n\nBetter.\n"},
                                                           {"parent_asset_id", "ast_ann"},
                                                           {"resolve_annotation_ids", {"an1", "an2"}},
                                                           {"agent_reply", "Both fixed"}});
    EXPECT_EQ(content["resolved_annotations"], 2);
    EXPECT_EQ(content["deduplicated"], false);
    const std::string id = content["asset_id"];
    // The parent is itself the root of its family, so the new version takes the parent's id as its
    // root.
    EXPECT_EQ(content["root_asset_id"], "ast_ann");
    // The client name of the call becomes part of the provider. Text content is marked with mcp,
    // while a file sent as base64 is marked with cli, as the next test shows.
    EXPECT_EQ(provider_of(id), "mcp:test-agent");
    auto db = open_db();
    const auto detail = db::get_asset_detail(db, vault_, id, 0, "k");
    // No title was sent, so the default one is used.
    EXPECT_EQ(detail.item.title, "AI Agent Artifact");
    EXPECT_EQ(detail.item.media_type, "document");
    EXPECT_EQ(statuses("ast_ann"), (std::vector<std::string>{"an1:resolved", "an2:resolved", "an3:resolved"}));
    const auto items = mcp_host::list_review_inbox(config(), true);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].status, "resolved");
    // The request is not just closed but linked to the new asset that answers it.
    EXPECT_EQ(items[0].resolved_asset_id, id);
    EXPECT_EQ(meta("ast_ann").organization.annotations[0].agent_reply, "Both fixed");
}

TEST_F(WriteToolsTest, FileArtifactDecodesADataUrlAndRefusesBadBase64) {
    const std::string png = small_png(5, 5);
    // The data URL prefix has to be removed before decoding, since it is not base64. The title is
    // padded to show that it is trimmed, and the parent comes through the list form of the
    // argument.
    const auto content =
        ok_tool("asset_ingest_artifact", {{"bytes_base64", "data:image/png;base64," + encoding::base64_encode(png)},
                                          {"title", "  Cut  "},
                                          {"file_name", "cut.png"},
                                          {"parent_asset_ids", {"ast_img"}}});
    const std::string id = content["asset_id"];
    EXPECT_EQ(provider_of(id), "cli:test-agent");
    auto db = open_db();
    // The query joins three columns into one string per row, so a single comparison covers the
    // origin, the trimmed title and the media type.
    EXPECT_EQ(column(db, "SELECT origin_type || '|' || title || '|' || media_type FROM assets WHERE id = '" + id + "'"),
              (std::vector<std::string>{"local_edit|Cut|image"}));
    EXPECT_EQ(column(db, "SELECT parent_asset_id FROM asset_edges WHERE child_asset_id = '" + id + "'"),
              (std::vector<std::string>{"ast_img"}));

    // Four bytes encode to eight characters, the last two of them padding. Without these, six
    // remain, which is not a multiple of four, and the decoder refuses them.
    std::string unpadded = encoding::base64_encode("abcd");  // "YWJjZA=="
    unpadded.resize(unpadded.size() - 2);
    const auto error = failed_tool("asset_ingest_artifact", {{"bytes_base64", unpadded}});
    EXPECT_EQ(error["code"], "INVALID_INPUT");
    // rfind with position 0 can only match at the start, so this is a prefix test. The rest of the
    // message is the decoder's own reason and is not fixed here.
    EXPECT_EQ(error["message"].get<std::string>().rfind("Invalid `bytes_base64`: ", 0), 0u) << error.dump();
    // Blank base64 counts as not sent, so the message asks for either argument. Blank content has
    // a message of its own.
    EXPECT_EQ(failed_tool("asset_ingest_artifact", {{"bytes_base64", "  "}})["message"],
              "Missing `content` or `bytes_base64`");
    EXPECT_EQ(failed_tool("asset_ingest_artifact", {{"content", "  "}})["message"], "文本资产内容不能为空");
}

TEST_F(WriteToolsTest, ResolvingRunsForEveryParentOnce) {
    // Annotation ids are unique within one asset only: this asset has its own an1 beside the one
    // in ast_ann.
    add_asset("ast_b", {annotation("an1")}, "B");
    const auto content = ok_tool("asset_ingest_artifact", {{"content", "v2"},
                                                           {"parent_asset_id", "ast_ann"},
                                                           {"parent_asset_ids", {"ast_ann", "ast_b"}},
                                                           {"resolve_annotation_ids", {"an1"}}});
    // ast_ann is named in both parent arguments but handled once. One an1 in each of the two
    // distinct parents makes 2.
    EXPECT_EQ(content["resolved_annotations"], 2);
    EXPECT_EQ(statuses("ast_b"), (std::vector<std::string>{"an1:resolved"}));
}

TEST_F(WriteToolsTest, ContextPackAddsOpenAnnotationsAndNeverTouchesTheClipboard) {
    const auto content = ok_tool("asset_context_pack", {{"asset_id", "ast_ann"}, {"max_frames", 50}});
    EXPECT_EQ(content["asset_id"], "ast_ann");
    EXPECT_EQ(content["clipboard_written"], false);
    EXPECT_TRUE(std::filesystem::exists(content["context_md_path"].get<std::string>()));
    // The fixture's asset has three annotations, one of them resolved, so two are open.
    EXPECT_EQ(content["open_annotations"].size(), 2u);
    // Here the member is left out, whereas asset_detail returns it as null when there is no
    // overlay.
    EXPECT_FALSE(content.contains("locked_overlay"));
    // An asset without open annotations gives an empty list, so a client can loop over it without
    // testing for the member.
    EXPECT_EQ(ok_tool("asset_context_pack", {{"asset_id", "ast_img"}})["open_annotations"], codec::json::array());
    // An unknown asset gives INTERNAL in this tool, unlike the ASSET_NOT_FOUND of asset_detail.
    EXPECT_EQ(failed_tool("asset_context_pack", {{"asset_id", "ast_none"}})["code"], "INTERNAL");
}

}  // namespace
}  // namespace brevonix::testing
