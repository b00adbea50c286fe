// The focus request and the agent tool call over HTTP: who may make them, what the window
// and the interface are told, and what the agent caller gets back.
#include <gtest/gtest.h>

#include <mutex>

#include "core/agent_tools.h"
#include "rpc/desktop_routes.h"
#include "rpc_fixture.h"
#include "support/fake_shell.h"

namespace brevonix::rpc {
namespace {

using testing::Reply;
using Events = std::vector<std::pair<std::string, codec::json>>;

// A tool runner that records its calls and answers as told.
class FakeToolRunner : public app::AgentToolRunner {
public:
    // Runs on the server's side of the call while the test reads the records, hence the lock. The
    // call is recorded before `fail` is looked at, so a run that throws is recorded as well.
    app::AgentToolOutcome run(const app::AgentToolCall& call) const override {
        std::lock_guard lock(mu);
        calls.push_back(call);
        if (fail) throw std::runtime_error("tool runner broke");
        return answer;
    }
    // Mutable, like the list below, because run() is const and still has to lock and record.
    mutable std::mutex mu;
    mutable std::vector<app::AgentToolCall> calls;
    app::AgentToolOutcome answer;
    bool fail = false;
};

// Holds what the RpcTest constructor is given pointers to. Bases are built in the order listed and
// before members, so as the first base this exists before RpcTest starts and outlives it; plain
// members of the fixture would not.
struct DesktopShellFirst {
    testing::RecordingShell shell;
    FakeToolRunner runner;
};

class DesktopRoutes : protected DesktopShellFirst, public testing::RpcTest {
protected:
    // Without a runner the server gets a null pointer, which is the switched-off bridge that
    // answers MCP_DISABLED below.
    explicit DesktopRoutes(bool with_runner = false) : RpcTest({}, &shell, with_runner ? &runner : nullptr) {}

    // With `paired` false the Authorization header is left out altogether rather than sent with a
    // bad token.
    Reply focus(const std::string& body, bool paired = true) {
        std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
        if (paired) headers.emplace_back("Authorization", std::string("Bearer ") + testing::kExtToken);
        return request("POST", "/v1/desktop/focus", headers, body);
    }
    Reply call(const std::string& body, const std::string& token = testing::kMcpToken) {
        return request("POST", "/v1/mcp/call", {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                       body);
    }
    // Empties the list while handing it over, so a check sees just the events sent since the last
    // call. Events come from the server's side, hence the shell's lock.
    Events take_events() {
        std::lock_guard lock(shell.mu);
        return std::exchange(shell.events, {});
    }
};

// TEST_F builds its fixture without arguments, so turning the runner on takes a class of its own.
class DesktopRoutesWithBridge : public DesktopRoutes {
protected:
    DesktopRoutesWithBridge() : DesktopRoutes(true) {}
};

TEST_F(DesktopRoutes, FocusRaisesTheWindowThenSelectsAndOpens) {
    struct Case {
        const char* what;
        std::string body;
        bool window;
        Events events;
    };
    // Values are trimmed, and one that is blank after that counts as not given. An array is read
    // by position, asset first and modal second. The asset event comes first even where the body
    // names open_modal first.
    const Case cases[] = {
        {"nothing asked", "{}", true, {}},
        {"both, trimmed, in order", R"({"open_modal":" chatgpt_export ","asset_id":"  ast_1 ","other":1})", true,
         {{"vault://focus-asset", "ast_1"}, {"vault://open-modal", "chatgpt_export"}}},
        {"blank values", R"({"asset_id":"   ","open_modal":"\t"})", true, {}},
        {"as an array", R"(["ast_2","settings"])", true,
         {{"vault://focus-asset", "ast_2"}, {"vault://open-modal", "settings"}}},
        {"no window", R"({"asset_id":"ast_3"})", false, {{"vault://focus-asset", "ast_3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell.window = c.window;
        // One shell serves all the cases, so the count starts again for each.
        shell.shown = 0;
        Reply r = focus(c.body);
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, R"({"ok":true})");
        // With no window nothing is raised, yet the reply is still 200 and the event is still
        // sent.
        EXPECT_EQ(shell.shown, c.window ? 1 : 0);
        EXPECT_EQ(take_events(), c.events);
    }
}

TEST_F(DesktopRoutes, FocusRefusalsLeaveTheWindowAlone) {
    struct Case {
        const char* what;
        Reply reply;
        unsigned status;
        std::string text;
    };
    // The requests are sent while this table is being built, from top to bottom; the loop below
    // just compares the stored replies.
    const Case cases[] = {
        {"unpaired", focus(R"({"asset_id":"ast_1"})", false), 401, "Missing Bearer token"},
        {"unknown token",
         request("POST", "/v1/desktop/focus", {{"Content-Type", "application/json"}, {"Authorization", "Bearer ft_tok_x"}},
                 R"({"asset_id":"ast_1"})"),
         401, "Extension is not paired or token was revoked"},
        {"short array", focus(R"(["ast_1"])"), 422, "Failed to deserialize the JSON body into the target type: "},
        {"wrong type", focus(R"({"asset_id":7})"), 422, "Failed to deserialize the JSON body into the target type: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.reply.status, c.status);
        // Compares the beginning only, because the 422 text goes on with details of the parse
        // error that are not pinned here.
        EXPECT_TRUE(c.reply.body.starts_with(c.text)) << c.reply.body;
    }
    // Covers all four refusals together, as nothing resets the count or takes the events in
    // between.
    EXPECT_EQ(shell.shown, 0);
    EXPECT_TRUE(take_events().empty());
}

TEST_F(DesktopRoutes, AgentCallsNeedTheTokenAndASwitchedOffBridgeStillAnswers) {
    Reply wrong = call(R"({"tool":"asset_search"})", "not-the-token");
    EXPECT_EQ(wrong.status, 401u);
    EXPECT_EQ(wrong.body, "Invalid MCP token");
    // A wrong token is refused before the interface hears of the call.
    EXPECT_TRUE(take_events().empty());

    Reply off = call(R"({"tool":"asset_search","arguments":{"q":"cat"}})");
    ASSERT_EQ(off.status, 200u) << off.body;
    const auto answer = codec::json::parse(off.body);
    // The refusal travels inside a 200 reply, so the caller has to look at `ok` and `error`, not
    // at the HTTP status.
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["content"].is_null());
    EXPECT_EQ(answer["error"]["code"], "MCP_DISABLED");
    EXPECT_EQ(answer["error"]["action"], "open_agent_hub");
    // The call is announced even though no runner was there to carry it out.
    EXPECT_EQ(take_events(), (Events{{"vault://mcp-call-event", "asset_search"}}));
}

TEST_F(DesktopRoutesWithBridge, TheRunnerGetsTheCallAndAChangeIsAnnounced) {
    runner.answer = {true, codec::json{{"count", 2}}, std::nullopt, true};
    Reply r = call(R"({"tool":"asset_tag","arguments":{"ids":["a"]},"client_name":"cli","client_version":"1.2"})");
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    // Compared as exact text, which also shows that the `error` key is left out when there is
    // none.
    EXPECT_EQ(r.body, R"({"ok":true,"content":{"count":2}})");
    EXPECT_EQ(take_events(), (Events{{"vault://mcp-call-event", "asset_tag"}, {"vault://assets-updated", ""}}));
    {
        // The lock must end with this block: run() takes the same mutex, so holding it during the
        // next call would block the server and this test for good.
        std::lock_guard lock(runner.mu);
        ASSERT_EQ(runner.calls.size(), 1u);
        const app::AgentToolCall& got = runner.calls[0];
        EXPECT_EQ(got.tool, "asset_tag");
        EXPECT_EQ(got.arguments, (codec::json{{"ids", {"a"}}}));
        EXPECT_EQ(got.client_name, "cli");
        EXPECT_EQ(got.client_version, "1.2");
        // The port, media key and both paths are not in the request body; the server adds them to
        // the call.
        EXPECT_EQ(got.port, port_);
        EXPECT_EQ(got.internal_media_key, testing::kInternalKey);
        EXPECT_EQ(got.vault_root, vault_);
        EXPECT_EQ(got.config_dir, tmp_ / "config");
    }

    // A refused call is an answer too; a runner that breaks is a failed task and tells nobody.
    runner.answer = {false, nullptr, errors::err_mcp_tool_disabled("asset_tag"), false};
    // Sends neither arguments nor a client name, so this also shows that both may be missing.
    Reply refused = call(R"({"tool":"asset_tag"})");
    EXPECT_EQ(refused.status, 200u);
    EXPECT_EQ(codec::json::parse(refused.body)["error"]["code"], "MCP_TOOL_DISABLED");
    // The same runner now reports no change, so the call event comes alone.
    EXPECT_EQ(take_events(), (Events{{"vault://mcp-call-event", "asset_tag"}}));
    runner.fail = true;
    Reply broken = call(R"({"tool":"asset_tag"})");
    EXPECT_EQ(broken.status, 500u);
    // The text of the exception thrown by the runner becomes the reply body.
    EXPECT_EQ(broken.body, "tool runner broke");
    // The call event is missing too, so it is sent after the runner has returned, not before it
    // starts.
    EXPECT_TRUE(take_events().empty());
}

}  // namespace
}  // namespace brevonix::rpc
