/*
 * Runs the asset, conversation and lineage read commands by name through a dispatcher and checks
 * the JSON or the error text that comes back. The fixture owns the command table, the shared state
 * and the services that the dispatcher works with. Tests first fill the database through a handle
 * of their own and then write the vault root into the shared state; until that write the commands
 * answer as if no vault exists. Bad arguments must end in an error that names the command.
 */
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/db_fixture.h"
#include "search/commands.h"
#include "support/fake_shell.h"

namespace brevonix::db {
namespace {

using codec::json;

// The commands as the interface calls them: through the dispatcher, with a shared state.
class ListCommands : public testing::VaultTest {
protected:
    // The body runs after all members are built, so these commands join a table that the
    // dispatcher was already given.
    ListCommands() { register_search_commands(table); }

    // Static because it feeds a member initialiser and must not touch a half-built fixture. The
    // vault root stays unset, so a test starts without a vault until it writes one.
    static SharedCoreState initial() {
        SharedCoreState s;
        s.internal_media_key = "internalkey";
        return s;
    }
    app::CommandOutcome call(std::string_view name, json args) { return dispatcher.call(name, std::move(args)); }
    // A failed call is recorded with its error text and gives back null instead of parsing that
    // text as JSON. The expectation does not stop the test, so later checks still run on the null
    // value.
    json ok(std::string_view name, json args) {
        auto out = call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        return out.ok ? json::parse(out.text) : json();
    }
    // Asset i gets the time 100 - i, so ast_0 is the newest: seven assets run from 100 down to 94.
    // The vault root is published last, once the rows exist.
    void add_assets(int count) {
        auto db = open();
        const testing::ReusedStatements reuse(db);
        for (int i = 0; i < count; ++i)
            testing::insert_asset(db, {.id = "ast_" + std::to_string(i), .source_created_at = 100 - i});
        state.write([&](SharedCoreState& s) { s.vault_root = vault_; });
    }

    // Declaration order matters: the services take the runtime, shell, desktop and state, and the
    // dispatcher takes the table and services. Members are destroyed in reverse, so the dispatcher
    // goes before the things it was built from.
    app::Runtime runtime{1, 2};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{initial()};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

// A missing vault is a successful empty answer for both list commands, even when a search text is
// given.
TEST_F(ListCommands, WithoutAVaultTheListsAreEmpty) {
    EXPECT_EQ(ok("cmd_list_assets_page", {{"filter", {{"search", "cat"}}}}),
              json::parse(R"({"items":[],"total_matched":0,"has_more":false})"));
    EXPECT_EQ(ok("cmd_list_assets", {{"filter", json::object()}}), json::array());
}

TEST_F(ListCommands, TheFilterIsReadBeforeAnythingRuns) {
    add_assets(1);
    // Each message is only a part of the expected error text. A filter may also come as an array
    // with one element per field, 20 in all, so 19 and 21 elements test both sides of that length.
    const std::pair<json, std::string> cases[] = {
        {json::object(), "command cmd_list_assets_page missing required key filter"},
        {{{"filter", nullptr}}, "invalid type: null, expected struct AssetFilterQuery"},
        {{{"filter", {{"limit", -1}}}}, "limit: invalid value: integer `-1`, expected u32"},
        {{{"filter", {{"limit", 2.5}}}}, "limit: invalid type: floating point `2.5`, expected u32"},
        {{{"filter", {{"favorites_only", "yes"}}}}, "favorites_only: invalid type: string \"yes\", expected a boolean"},
        {{{"filter", json(std::vector<json>(19, nullptr))}},
         "invalid length 19, expected struct AssetFilterQuery with 20 elements"},
        {{{"filter", json(std::vector<json>(21, nullptr))}}, "invalid length 21, expected fewer elements in array"},
    };
    for (const auto& [args, message] : cases) {
        const auto out = call("cmd_list_assets_page", args);
        EXPECT_FALSE(out.ok);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(out.text.rfind("invalid args `filter` for command `cmd_list_assets_page`: ", 0), 0u) << out.text;
        EXPECT_NE(out.text.find(message), std::string::npos) << out.text;
    }
    // Unknown keys, nulls and the full array form read as no restriction.
    for (const json& filter : {json{{"unknown", 1}}, json{{"search", nullptr}, {"limit", nullptr}},
                               json(std::vector<json>(20, nullptr))})
        EXPECT_EQ(ok("cmd_list_assets_page", {{"filter", filter}})["total_matched"], 1) << filter.dump();
}

TEST_F(ListCommands, BothCommandsListTheSameItemsWithTheCurrentPortAndKey) {
    add_assets(7);
    // The port is written after the assets are in place, so the links below must reflect the state
    // at the time of the call.
    state.write([](SharedCoreState& s) { s.rpc_port = 47833; });
    const json page = ok("cmd_list_assets_page", {{"filter", {{"limit", 5}}}});
    const json list = ok("cmd_list_assets", {{"filter", {{"limit", 5}}}});
    // The total counts matches before the limit is applied: 7 match, 5 are returned, and so more
    // remain.
    EXPECT_EQ(page["total_matched"], 7);
    EXPECT_EQ(page["has_more"], true);
    EXPECT_EQ(page["items"], list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0]["id"], "ast_0");
    EXPECT_EQ(list[0]["thumb_url"].get<std::string>().rfind("http://127.0.0.1:47833/v1/media/", 0), 0u);
    EXPECT_NE(list[0]["thumb_url"].get<std::string>().find("k=internalkey"), std::string::npos);
}

// The detail panel, the conversations view and the lineage trails read through the table too.
TEST_F(ListCommands, DetailConversationAndLineageReadsAnswerThroughTheTable) {
    // Answers expected while no vault is set: the two lists are empty, and the chain detail is
    // null.
    const std::pair<std::string_view, json> empty[] = {
        {"cmd_list_conversations", json::array()},
        {"cmd_list_lineage_chains", json::array()},
        {"cmd_get_lineage_chain_detail", nullptr},
    };
    for (const auto& [name, answer] : empty) {
        // Only the chain detail needs an argument; without its root id it would fail on the
        // arguments instead of answering null.
        json args = name == "cmd_get_lineage_chain_detail" ? json{{"rootAssetId", "ast_a"}} : json::object();
        EXPECT_EQ(ok(name, args), answer) << name;
    }
    const json no_page = ok("cmd_list_lineage_chain_headers", json::object());
    EXPECT_EQ(no_page["items"], json::array());
    EXPECT_EQ(no_page["total_all"], 0);
    // Unlike the lists, the detail of a single asset reports an error when there is no vault.
    const auto no_vault = call("cmd_get_asset_detail", {{"assetId", "ast_a"}});
    EXPECT_FALSE(no_vault.ok);
    EXPECT_EQ(no_vault.text, "Vault not configured");

    {
        // The inner block ends this handle's life before the vault root is published and the
        // commands read the data.
        auto db = open();
        db.exec("INSERT INTO conversations (id, provider, external_conv_id, canonical_url, last_captured_at) "
                "VALUES ('conv_1', 'chatgpt', 'x1', 'https://chat.example/c/x1', 0)");
        testing::insert_asset(db, {.id = "ast_a", .conversation_id = "conv_1", .user_prompt = "a fox",
                                   .source_created_at = 10});
        // The child names ast_a as its root and has no prompt of its own, which the detail check
        // below relies on.
        testing::insert_asset(db, {.id = "ast_b", .root = "ast_a", .conversation_id = "conv_1",
                                   .source_created_at = 20});
        testing::add_edge(db, "ast_a", "ast_b");
    }
    state.write([&](SharedCoreState& s) { s.vault_root = vault_; });

    // Asking for the child still yields the root's prompt and the whole lineage: two nodes joined
    // by one edge.
    const json detail = ok("cmd_get_asset_detail", {{"assetId", "ast_b"}});
    EXPECT_EQ(detail["item"]["id"], "ast_b");
    EXPECT_EQ(detail["root_user_prompt"], "a fox");
    EXPECT_EQ(detail["lineage_nodes"].size(), 2u);
    EXPECT_EQ(detail["lineage_edges"].size(), 1u);
    const auto unknown = call("cmd_get_asset_detail", {{"assetId", "ast_zz"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.text.find("ast_zz"), std::string::npos) << unknown.text;

    const json conversations = ok("cmd_list_conversations", json::object());
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0]["asset_count"], 2);

    const json chains = ok("cmd_list_lineage_chains", json::object());
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0]["root_asset_id"], "ast_a");
    // Spaces around the root id are ignored. An unknown root is a successful null, whereas an
    // unknown asset id above is an error.
    EXPECT_EQ(ok("cmd_get_lineage_chain_detail", {{"rootAssetId", " ast_a "}})["nodes"].size(), 2u);
    EXPECT_EQ(ok("cmd_get_lineage_chain_detail", {{"rootAssetId", "ast_zz"}}), nullptr);

    // Both assets were inserted without a media type and so share the helper's default, which lets
    // their chain pass this filter.
    const json page = ok("cmd_list_lineage_chain_headers", {{"query", {{"filter_kind", "single_modal"}}}});
    EXPECT_EQ(page["total_all"], 1);
    ASSERT_EQ(page["items"].size(), 1u);
    EXPECT_EQ(page["items"][0]["node_count"], 2);

    // Arguments are read in full before the command runs.
    const std::pair<std::string_view, json> bad[] = {
        {"cmd_get_asset_detail", json::object()},
        {"cmd_get_asset_detail", {{"assetId", 5}}},
        {"cmd_get_lineage_chain_detail", json::object()},
        {"cmd_list_lineage_chain_headers", {{"query", {{"limit", "many"}}}}},
    };
    // The vault is set by now, so these failures come from the arguments: a missing key, a number
    // for an id, and a word for a limit.
    for (const auto& [name, args] : bad) {
        const auto out = call(name, args);
        EXPECT_FALSE(out.ok) << name << args.dump();
        EXPECT_NE(out.text.find(std::string(name)), std::string::npos) << out.text;
    }
}

}  // namespace
}  // namespace brevonix::db
