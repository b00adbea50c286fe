// The read tools as an agent calls them: search limits, the compact items, the agent's view
// of one asset, lineage, and the template and style kit listings.
#include "agent_tools/bridge_fixture.h"
#include "catalogue/collection_writers.h"
#include "catalogue/collections.h"
#include "db/asset_texts.h"

namespace brevonix::testing {
namespace {

// Extends the bridge fixture with a cheap way to fill the index, for tests that need more rows
// than a page can hold.
class ReadToolsTest : public AgentBridgeTest {
protected:
    // Index rows alone (no sidecars): enough for the query's paging.
    void add_index_rows(int n) {
        auto db = open_db();
        // The guard is a named local so that it stays alive through the whole loop and is released
        // before db, which was declared first.
        const testing::ReusedStatements reuse(db);
        for (int i = 0; i < n; ++i) insert_asset(db, {.id = "ast_row" + std::to_string(i)});
    }
};

TEST_F(ReadToolsTest, QueryLimitIsBoundedAndLenient) {
    // With 110 extra rows there are more assets than the highest limit allows. The counts below
    // are therefore set by the limit and not by a shortage of rows.
    add_index_rows(110);
    struct Case {
        codec::json limit;
        std::size_t count;
    };
    // Whole numbers from 0 up are clamped to 1 through 100, so 0 gives 1 and 250 gives 100. A
    // negative number, a string or a fraction is not clamped or rounded but replaced by the
    // default of 20, and none of them is an error.
    const std::vector<Case> cases = {{0, 1}, {250, 100}, {-5, 20}, {"10", 20}, {2.5, 20}, {7, 7}, {nullptr, 20}};
    for (const auto& c : cases) {
        codec::json args = codec::json::object();
        // The null row stands for a call without the member: the key is left out altogether, not
        // sent as null.
        if (!c.limit.is_null()) args["limit"] = c.limit;
        const auto content = ok_tool("vault_query", args);
        EXPECT_EQ(content["count"], c.count) << c.limit.dump();
        EXPECT_EQ(content["items"].size(), c.count) << c.limit.dump();
    }
    // Arguments that are not an object count as none.
    EXPECT_EQ(ok_tool("vault_query", codec::json::array({1, 2}))["count"], 20);
}

TEST_F(ReadToolsTest, QueryItemsAreCompactWithoutMediaLinks) {
    const auto content = ok_tool("vault_query", {{"query", "Launch"}});
    ASSERT_EQ(content["count"], 1) << content.dump();
    const auto& item = content["items"][0];
    EXPECT_EQ(item["id"], "ast_doc");
    EXPECT_EQ(item["title"], "Launch notes");
    std::vector<std::string> keys;
    for (auto it = item.begin(); it != item.end(); ++it) keys.push_back(it.key());
    // The JSON object iterates in key order, so the expected list is sorted. Comparing all the
    // keys means that any extra member, such as a media link, fails the test.
    EXPECT_EQ(keys, (std::vector<std::string>{"duration_ms", "file_name", "height", "id", "is_favorite", "media_type",
                                              "provider", "rating", "root_asset_id", "source_created_at", "tags",
                                              "text_excerpt", "title", "user_prompt", "width"}));
    // A value that does not apply stays in the item as null, so the set of keys does not vary with
    // the media type.
    EXPECT_TRUE(item["duration_ms"].is_null());
    EXPECT_EQ(ok_tool("vault_query", {{"query", "nothing-like-this"}}),
              (codec::json{{"count", 0}, {"items", codec::json::array()}}));
    EXPECT_EQ(ok_tool("vault_query", {{"media_type", "document"}})["count"], 1);
}

TEST_F(ReadToolsTest, DetailNeedsAnIdCutsTheTextAndSplitsOpenAnnotations) {
    // No arguments at all, a blank id and an id of the wrong type must all give the same error, so
    // a number is not turned into a string.
    for (const codec::json& args :
         {codec::json(nullptr), codec::json{{"asset_id", "   "}}, codec::json{{"asset_id", 5}}}) {
        const auto error = failed_tool("asset_detail", args);
        EXPECT_EQ(error["code"], "INVALID_INPUT");
        EXPECT_EQ(error["message"], "Missing `asset_id`");
    }
    const auto unknown = failed_tool("asset_detail", {{"asset_id", "ast_none"}});
    EXPECT_EQ(unknown["code"], "ASSET_NOT_FOUND");
    EXPECT_EQ(unknown["message"], "Asset not found: ast_none");

    // The text is longer than the cut and made of three-byte characters, so a limit counted in
    // bytes would give a different result.
    std::string long_text;
    for (int i = 0; i < 7000; ++i) long_text += "文";
    {
        // The inner scope releases the database handle before the tool reads the text back.
        auto db = open_db();
        db::set_extracted_text(db, "ast_doc", long_text);
    }
    const auto doc = ok_tool("asset_detail", {{"asset_id", " ast_doc "}});
    // The cut is at 6000 characters, which is 18000 of the 21000 bytes. The id in the call is
    // padded with spaces, so this also shows that ids are trimmed before the lookup.
    EXPECT_EQ(doc["extracted_text"].get<std::string>(), long_text.substr(0, 6000 * std::string("文").size()));
    EXPECT_EQ(doc["id"], "ast_doc");
    EXPECT_EQ(doc["mime_type"], "text/markdown");
    EXPECT_TRUE(doc["locked_overlay"].is_null());
    EXPECT_EQ(doc["file_abs_path"], (dirs_["ast_doc"] / "notes.md").string());

    const auto annotated = ok_tool("asset_detail", {{"asset_id", "ast_ann"}});
    // The full list keeps all three annotations, and the open ones are given a second time on
    // their own. an3 is already resolved, so it is missing from the second list.
    EXPECT_EQ(annotated["annotations"].size(), 3u);
    std::vector<std::string> open;
    for (const auto& a : annotated["open_annotations"]) open.push_back(a["id"]);
    EXPECT_EQ(open, (std::vector<std::string>{"an1", "an2"}));
}

TEST_F(ReadToolsTest, LineageListsTheFamily) {
    write_family();
    // The question is asked from ast_g, which is not the root, and the answer still covers the
    // whole family: three nodes joined by two edges.
    const auto content = ok_tool("asset_lineage", {{"asset_id", "ast_g"}});
    EXPECT_EQ(content["asset_id"], "ast_g");
    EXPECT_EQ(content["root_asset_id"], "ast_r");
    EXPECT_EQ(content["nodes"].size(), 3u);
    ASSERT_EQ(content["edges"].size(), 2u);
    EXPECT_EQ(content["edges"][0].size(), 3u);
    EXPECT_EQ(failed_tool("asset_lineage")["message"], "Missing `asset_id`");
}

TEST_F(ReadToolsTest, TemplateAndStyleKitListingsSearchTheirOwnFields) {
    models::PromptTemplateRecord a;
    a.title = "Poster";
    a.content = "a neon skyline at night";
    models::PromptTemplateRecord b;
    b.title = "Portrait";
    b.content = "soft light";
    b.tags = {"Studio"};
    (void)vault::upsert_prompt_template(vault_, a);
    (void)vault::upsert_prompt_template(vault_, b);
    // The word occurs only in the content of the first template and in another case, so the match
    // must search the content and ignore case.
    EXPECT_EQ(ok_tool("template_list", {{"search", "NEON"}})["count"], 1);
    // Only the tag of the second template holds this word, so tags are searched as well.
    EXPECT_EQ(ok_tool("template_list", {{"search", "studio"}})["templates"][0]["title"], "Portrait");
    // A blank search is the same as no search, so both templates come back.
    EXPECT_EQ(ok_tool("template_list", {{"search", "   "}})["count"], 2);

    models::StyleKitRecord kit;
    kit.name = "Brand";
    kit.positive_directives = {"Warm Film Grain"};
    kit.negative_guardrails = {"no watermark"};
    kit.palette_hexes = {"#FF0000"};
    (void)vault::upsert_style_kit(vault_, kit);
    EXPECT_EQ(ok_tool("style_kit_list", {{"search", "film grain"}})["count"], 1);
    // This word stands only in the negative guardrails, which the search leaves out, while the
    // positive directives above are searched.
    EXPECT_EQ(ok_tool("style_kit_list", {{"search", "watermark"}})["count"], 0);
    // The palette is left out too: the digits occur in the stored colour, apart from their case,
    // yet nothing is found.
    EXPECT_EQ(ok_tool("style_kit_list", {{"search", "ff0000"}})["count"], 0);
    EXPECT_EQ(ok_tool("style_kit_list")["style_kits"][0]["name"], "Brand");
}

}  // namespace
}  // namespace brevonix::testing
