// The agent routes end to end: the control file the companion reads, the route guards, the
// refusal order of the dispatcher, the tool list, the audit row of every call and the events
// the window receives.
#include <sys/stat.h>

#include "agent_tools/bridge_fixture.h"
#include "common/text.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::pair<std::string, codec::json>>;

// The test checks the file as the companion would meet it on disk: its permission bits first, then
// its exact layout as text, and last its values as parsed JSON. Parsing alone would hide a change
// of indent or a trailing newline.
TEST_F(AgentBridgeTest, ControlFileIsOwnerOnlyTwoSpaceJsonNamingTheVault) {
    const auto path = mcp_host::control_file_path(config());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_mode also holds the file type bits, so the mask keeps the comparison to the permission
    // bits alone. Any group or other bit would make the value differ from 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = read_file_bytes(path);
    // The 12 bytes are the brace, the newline, two spaces, the six of the quoted key, the colon
    // and one space. This fixes both the indent and port as the first member.
    EXPECT_EQ(text.substr(0, 12), "{\n  \"port\": ");
    EXPECT_NE(text.back(), '\n');
    const auto control = codec::json::parse(text);
    EXPECT_EQ(control["vault_path"], vault_.string());
    // The host runs inside the test process, so the pid it writes must equal the pid of this
    // process.
    EXPECT_EQ(control["pid"], ::getpid());
    EXPECT_EQ(token_, "mcp-token-secret");
}

TEST_F(AgentBridgeTest, RoutesRefuseAForeignHostAndAMissingToken) {
    for (const std::string target : {"/v1/mcp/tools", "/v1/mcp/health"}) {
        EXPECT_EQ(agent_request("GET", target, {}, "evil.test").status, 403u) << target;
        // raw_request sends just the headers listed here. The local Host gets the request past the
        // host guard, so the 401 can only come from the missing token.
        const auto bare = raw_request(port_, "GET", target, {{"Host", "127.0.0.1"}});
        EXPECT_EQ(bare.status, 401u) << target;
        EXPECT_EQ(bare.body, "Missing MCP Bearer token");
    }
    // This request carries the right token, so the 403 shows that a valid token does not make up
    // for a foreign Host.
    const auto foreign = raw_request(
        port_, "POST", "/v1/mcp/call",
        {{"Host", "evil.test"}, {"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}},
        R"({"tool":"vault_query"})");
    EXPECT_EQ(foreign.status, 403u);
    const auto no_token =
        raw_request(port_, "POST", "/v1/mcp/call", {{"Host", "127.0.0.1"}, {"Content-Type", "application/json"}},
                    R"({"tool":"vault_query"})");
    EXPECT_EQ(no_token.status, 401u);
    // Turned away before the dispatcher: nothing audited, nothing announced.
    EXPECT_TRUE(mcp_host::list_recent_agent_calls(config(), 10).empty());
    EXPECT_TRUE(take_agent_events().empty());
}

TEST_F(AgentBridgeTest, ToolListShowsTheTwelveToolsWithTheirSwitches) {
    // One tool is switched off so that the loop below meets both values of the enabled flag. The
    // switched-off tool must stay in the list, marked false, and not vanish from it.
    set_settings(R"({"disabled_tools": ["asset_lineage"]})");
    const auto reply = agent_request("GET", "/v1/mcp/tools");
    ASSERT_EQ(reply.status, 200u);
    const auto body = codec::json::parse(reply.body);
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["enabled"], true);
    std::vector<std::string> names;
    for (const auto& t : body["tools"]) {
        names.push_back(t["name"]);
        EXPECT_EQ(t["enabled"], t["name"] != "asset_lineage") << t.dump();
    }
    // Comparing whole vectors fixes the order as well as the set, so a tool that is added, dropped
    // or moved fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"vault_query", "asset_detail", "asset_lineage", "asset_context_pack",
                                               "template_list", "asset_organize", "asset_ingest_artifact",
                                               "deliver_clean_copy", "batch_deliver", "preset_run", "style_kit_list",
                                               "local_image_process"}));
    // Members of every tool in ascending key order, as the companion reads them.
    EXPECT_EQ(reply.body.find(R"({"category":"read","description_en":)"), reply.body.find("{\"category\""));
    // The health check runs although no list shows it.
    EXPECT_EQ(reply.body.find("vault_health"), std::string::npos);
    // The call works although the name is not listed, so the list is not what decides which tools
    // can be called. This test adds no asset, so the 3 are those the fixture sets up.
    const auto health = ok_tool("vault_health");
    EXPECT_EQ(health["total_db_assets"], 3);
    EXPECT_EQ(health["sqlite_integrity_ok"], true);
}

// The refusal has to show in three places: the error the agent gets, the audit row, and the event
// for the window. The message must be the same in the answer and in the audit row.
TEST_F(AgentBridgeTest, MasterSwitchOffRefusesEveryCallAndAuditsIt) {
    set_settings(R"({"enabled": false})");
    const auto error = failed_tool("vault_query");
    EXPECT_EQ(error["code"], "MCP_DISABLED");
    EXPECT_EQ(error["message"], "翠隼 AI 助手（MCP）总开关已关闭");
    EXPECT_EQ(error["action"], "open_agent_hub");
    const auto rows = mcp_host::list_recent_agent_calls(config(), 10);
    // The ASSERT ends the test here if the row is missing, before rows[0] would read past the end
    // of an empty vector.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].ok);
    EXPECT_EQ(rows[0].error_message, "翠隼 AI 助手（MCP）总开关已关闭");
    EXPECT_EQ(rows[0].tool_name, "vault_query");
    EXPECT_EQ(rows[0].id.substr(0, 4), "agt_");
    // The refused call still reached the dispatcher: the window hears of it.
    EXPECT_EQ(take_agent_events(), (Events{{"vault://mcp-call-event", "vault_query"}}));
}

TEST_F(AgentBridgeTest, AnAuditThatCannotBeWrittenChangesNoAnswer) {
    // A directory now stands where the audit database file belongs, so SQLite cannot open it. This
    // has to come before the first tool call, because create_directories cannot turn an existing
    // file into a directory.
    std::filesystem::create_directories(mcp_host::audit_db_path(config()));
    // A call that succeeds and one that fails are both tried, since each of them would normally
    // leave an audit row.
    EXPECT_EQ(ok_tool("vault_query", {{"limit", 1}})["count"], 1);
    EXPECT_EQ(failed_tool("asset_detail")["message"], "Missing `asset_id`");
    EXPECT_TRUE(mcp_host::list_recent_agent_calls(config(), 40).empty());
}

TEST_F(AgentBridgeTest, RefusalOrderWithAndWithoutAVault) {
    set_settings(R"({"disabled_tools": ["asset_detail", "vault_health"]})");
    struct Case {
        bool vault;
        std::string tool;
        std::string code;
        std::string message;
    };
    // The rows fix which refusal wins when several apply. A disabled tool is reported even with no
    // vault open, and a missing vault is reported before an unknown name. Names must match
    // exactly: a leading space or a capital letter makes a tool unknown. vault_health can be
    // switched off although the tool list does not show it.
    const std::vector<Case> cases = {
        {false, "asset_detail", "MCP_TOOL_DISABLED", "工具 `asset_detail` 当前已在翠隼 AI 助手治理中心关闭"},
        {false, "no_such_tool", "VAULT_NOT_CONFIGURED", "翠隼尚未打开本地资产库（Vault）"},
        {true, "no_such_tool", "INVALID_INPUT", "Unknown or forbidden MCP tool: `no_such_tool`"},
        {true, " vault_query", "INVALID_INPUT", "Unknown or forbidden MCP tool: ` vault_query`"},
        {true, "Vault_query", "INVALID_INPUT", "Unknown or forbidden MCP tool: `Vault_query`"},
        {true, "vault_health", "MCP_TOOL_DISABLED", "工具 `vault_health` 当前已在翠隼 AI 助手治理中心关闭"},
    };
    for (const auto& c : cases) {
        // Each row sets the vault state it needs, so no row depends on what the one before it left
        // behind.
        if (!c.vault) close_vault();
        if (c.vault) use_vault();
        const auto error = failed_tool(c.tool);
        EXPECT_EQ(error["code"], c.code) << c.tool;
        EXPECT_EQ(error["message"], c.message) << c.tool;
        if (c.code == "MCP_TOOL_DISABLED") {
            EXPECT_EQ(error["action"], "open_agent_hub");
        }
        if (c.code == "INVALID_INPUT") {
            EXPECT_EQ(error["next"], "Call tools/list to see the 10 allowed Brevonix tools.");
        }
    }
}

// The three calls differ in the client name: blank, padded with spaces, and null. Blank and null
// both fall back to the default name, and padding is trimmed away.
TEST_F(AgentBridgeTest, AuditRecordsClientNameAndArgumentSummary) {
    (void)call_tool("vault_query", nullptr, "   ");
    (void)call_tool("vault_query", {{"query", std::string(300, 'x')}}, "  Claude Code  ");
    (void)call_tool("vault_query", {{"query", "a"}}, nullptr);
    const auto rows = mcp_host::list_recent_agent_calls(config(), 10);
    ASSERT_EQ(rows.size(), 3u);
    // Newest first.
    EXPECT_EQ(rows[2].client_name, "mcp-client");
    // Arguments that are null are still summarised, as the JSON word null and not as an empty
    // string.
    EXPECT_EQ(rows[2].arguments_summary, "null");
    EXPECT_TRUE(rows[2].ok);
    EXPECT_EQ(rows[2].error_message, std::nullopt);
    EXPECT_EQ(rows[1].client_name, "Claude Code");
    // The opening of the object takes 10 characters, so 210 of the 300 x remain in the 220. The
    // text is plain ASCII, which lets substr count bytes here and still agree with a limit in
    // characters.
    EXPECT_EQ(rows[1].arguments_summary, (R"({"query":")" + std::string(300, 'x')).substr(0, 220));
    EXPECT_EQ(rows[0].client_name, "mcp-client");
}

TEST_F(AgentBridgeTest, ArgumentSummaryCountsCharactersNotBytes) {
    std::string cjk;
    for (int i = 0; i < 300; ++i) cjk += "字";
    (void)call_tool("vault_query", {{"query", cjk}});
    const auto rows = mcp_host::list_recent_agent_calls(config(), 1);
    ASSERT_EQ(rows.size(), 1u);
    // The character used takes three bytes in UTF-8. The summary is 10 ASCII characters and 210 of
    // these, 640 bytes in all. A cut at 220 bytes would keep only 10 + 70 = 80 characters.
    EXPECT_EQ(text::char_count(rows[0].arguments_summary), 220u);
    EXPECT_EQ(rows[0].arguments_summary.substr(0, 10), R"({"query":")");
}

TEST_F(AgentBridgeTest, OnlyAChangeOfTheVaultAnnouncesUpdatedAssets) {
    (void)ok_tool("asset_organize", {{"asset_id", "ast_img"}, {"rating", 4}});
    // Taking the events also empties the list, so every expectation in this test covers only the
    // call just before it. The order counts too: the call event comes first, then the update.
    EXPECT_EQ(take_agent_events(),
              (Events{{"vault://mcp-call-event", "asset_organize"}, {"vault://assets-updated", ""}}));
    const fs::path out = tmp_ / "delivered" / "poster.png";
    (void)ok_tool("deliver_clean_copy", {{"asset_id", "ast_img"}, {"dest_path", out.string()}});
    // Delivering a copy succeeds but leaves the catalogue as it was, so only the call itself is
    // announced.
    EXPECT_EQ(take_agent_events(), (Events{{"vault://mcp-call-event", "deliver_clean_copy"}}));
    (void)failed_tool("asset_detail", {{"asset_id", "ast_missing"}});
    // A failed call is announced like a successful one, without an update event.
    EXPECT_EQ(take_agent_events(), (Events{{"vault://mcp-call-event", "asset_detail"}}));
}

}  // namespace
}  // namespace brevonix::testing
