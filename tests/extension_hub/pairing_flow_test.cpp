// A whole pairing as an extension and the user live it: the extension asks over HTTP, the
// window answers through the commands, the extension collects its token, beats, and is revoked.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "extension_hub/commands.h"
#include "rpc/rpc_router.h"
#include "support/fake_shell.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "vault/overview.h"

namespace brevonix::extension_hub {
namespace {

// Runs the pairing routes and the window's commands against one SharedState, so an answer given
// through the dispatcher is what the next HTTP poll sees. A loopback server carries the
// extension's calls, while the commands go straight to the dispatcher, and the recording shell
// keeps the events raised on the way. The nonce ties request, answer and poll together, and the
// token from the poll then authorises later calls. The server is declared after state and shell,
// whose addresses its router receives, so it is destroyed before them.
class PairingFlow : public ::testing::Test {
protected:
    PairingFlow() {
        // The dispatcher was already built on this table as a member, so registering here works
        // only because it looks commands up in the table itself and not in an earlier copy.
        register_extension_hub_commands(
            table, [](const SharedCoreState& s) { return codec::to_ordered(vault::build_overview(s)); });
        // Port 0 lets the system pick a free port, so the number is known only after binding and
        // is read back from the server.
        server = rpc::HttpServer::bind_loopback({0});
        port = server->port();
        // Written before serving starts, since the hub status reports the port from the shared
        // state and the test compares the two.
        state.write([&](SharedCoreState& s) { s.rpc_port = port; });
        const rpc::RpcContext ctx{&state, &shell, &shell};
        server->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                      rpc::build_rpc_body_gate(ctx));
    }

    // Runs while the members are being initialised, hence static with the folder passed in. The
    // media key gets a known value of 40 letters so that a later change of it can be noticed.
    static SharedCoreState start_state(const std::filesystem::path& config_dir) {
        SharedCoreState s;
        s.config_dir = config_dir;
        s.extension_media_key = std::string(40, 'e');
        return s;
    }

    // The extension's side: JSON bodies from its own origin.
    testing::HttpReply extension_call(const std::string& method, const std::string& target,
                                      const std::string& body = {}, const std::string& token = {}) {
        // The origin carries the same id as the request bodies. Content type and authorisation are
        // added only when there is something to send, so a call without a token goes out with no
        // Authorization header at all.
        std::map<std::string, std::string> headers{{"Origin", "chrome-extension://" + ext_id}};
        if (!body.empty()) headers["Content-Type"] = "application/json";
        if (!token.empty()) headers["Authorization"] = "Bearer " + token;
        return testing::http_request(port, method, target, headers, body);
    }
    // Expects success and returns the parsed reply. GoogleTest's fatal assertions need a void
    // function, so a failure is recorded with EXPECT and a null value is handed back.
    codec::json command(std::string_view name, codec::json args = codec::json::object()) {
        auto out = dispatcher.call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        return out.ok ? codec::json::parse(out.text) : codec::json();
    }
    // Copies the matching payloads under the shell's mutex, so the list cannot change while it is
    // read. The name is compared before the conversion, because get would throw on a payload that
    // is not a string.
    std::vector<std::string> events_named(const std::string& name) {
        std::lock_guard lock(shell.mu);
        std::vector<std::string> out;
        for (const auto& [event, payload] : shell.events)
            if (event == name) out.push_back(payload.get<std::string>());
        return out;
    }

    const std::string ext_id = "flowextension01";
    testing::TempDir dir;
    app::Runtime runtime{1, 1};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{start_state(dir.path())};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
    std::unique_ptr<rpc::HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(PairingFlow, RequestApprovePollBeatStatusRevoke) {
    const std::string ask = R"({"extension_id":")" + ext_id + R"(","browser_name":"Chrome","nonce":"flow-nonce-1"})";
    auto asked = extension_call("POST", "/v1/pair/request", ask);
    ASSERT_EQ(asked.status, 200u) << asked.body;
    // The event's payload is the nonce, the same value the window later passes back with its
    // answer.
    EXPECT_EQ(events_named("vault://pair-requested"), std::vector<std::string>{"flow-nonce-1"});
    EXPECT_EQ(shell.shown, 1);
    EXPECT_EQ(shell.attention, 1);
    // Polling a waiting request leaves it in place, otherwise the approval below would find
    // nothing to answer.
    EXPECT_EQ(codec::json::parse(extension_call("GET", "/v1/pair/poll?nonce=flow-nonce-1").body)["status"], "pending");

    auto waiting = command("cmd_get_extension_hub_status");
    ASSERT_EQ(waiting["pending_pair_requests"].size(), 1u);
    EXPECT_EQ(waiting["pending_pair_requests"][0]["extension_id"], ext_id);
    EXPECT_EQ(waiting["paired_count"], 0);

    // The command replies with the overview built by the function given at registration, so the
    // effect of the answer can be read from the reply itself.
    auto overview = command("cmd_respond_pair_request", {{"nonce", "flow-nonce-1"}, {"approve", true}});
    ASSERT_EQ(overview["paired_extensions"].size(), 1u);
    EXPECT_EQ(overview["paired_extensions"][0]["extension_id"], ext_id);
    EXPECT_TRUE(overview["pending_pair_requests"].empty());
    // The token is not known to the test yet, so the search is for its fixed prefix.
    EXPECT_EQ(overview.dump().find("ft_tok_"), std::string::npos) << "the overview carries a token";

    auto collected = codec::json::parse(extension_call("GET", "/v1/pair/poll?nonce=flow-nonce-1").body);
    ASSERT_EQ(collected["status"], "approved");
    const std::string token = collected["token"];
    // 7 characters of prefix, "ft_tok_", and 48 hexadecimal digits make 55.
    EXPECT_EQ(token.size(), 55u);
    // Delivering the token removed the request, so the same nonce is now unknown.
    EXPECT_EQ(codec::json::parse(extension_call("GET", "/v1/pair/poll?nonce=flow-nonce-1").body)["status"],
              "not_found");

    auto beat = extension_call("POST", "/v1/extension/heartbeat",
                               R"({"extension_version":"5.2.1","capture_mode":"discover"})", token);
    ASSERT_EQ(beat.status, 200u) << beat.body;
    // This event names the extension by its id, unlike the pairing event, which carries the nonce.
    EXPECT_EQ(events_named("vault://extension-status-changed"), std::vector<std::string>{ext_id});

    auto status = command("cmd_get_extension_hub_status");
    EXPECT_EQ(status["paired_count"], 1);
    EXPECT_EQ(status["online_count"], 1);
    EXPECT_EQ(status["primary_browser_name"], "Chrome");
    EXPECT_EQ(status["primary_extension_version"], "5.2.1");
    EXPECT_EQ(status["capture_mode"], "discover");
    // Compared with the time in the heartbeat's own reply, so the check does not depend on the
    // clock.
    EXPECT_EQ(status["last_seen_ms"], codec::json::parse(beat.body)["last_seen_ms"]);
    EXPECT_EQ(status["rpc_port"], port);
    EXPECT_EQ(status.dump().find(token), std::string::npos) << "the status carries the token";

    // The token also opens the other extension routes' guard: health sees a paired caller.
    EXPECT_EQ(codec::json::parse(extension_call("GET", "/v1/health", {}, token).body)["paired"], true);

    // The command takes its argument as extensionId, while the HTTP bodies and the replies spell
    // it extension_id.
    auto after = command("cmd_revoke_extension", {{"extensionId", ext_id}});
    EXPECT_TRUE(after["paired_extensions"].empty());
    // Revoking replaces the media key as well as removing the pairing, so the starting value must
    // be gone.
    EXPECT_NE(state.read([](const SharedCoreState& s) { return s.extension_media_key; }), std::string(40, 'e'));
    auto refused = extension_call("POST", "/v1/extension/heartbeat", "{}", token);
    EXPECT_EQ(refused.status, 401u);
    EXPECT_EQ(refused.body, "Extension is not paired or token was revoked");
    auto revoked = command("cmd_get_extension_hub_status");
    EXPECT_EQ(revoked["paired_count"], 0);
    EXPECT_EQ(revoked["sessions"].size(), 1u);  // heard from, no longer paired
    // The settings file is written again on revocation, so the revoked token must not linger on
    // disk.
    EXPECT_EQ(testing::read_file(dir / "config.json").find(token), std::string::npos);
}

// A refusal is seen by the extension as a status of its own, and leaves neither a pairing nor a
// settings file behind.
TEST_F(PairingFlow, ADeniedRequestNeverPairs) {
    const std::string ask = R"({"extension_id":")" + ext_id + R"(","nonce":"flow-nonce-2"})";
    ASSERT_EQ(extension_call("POST", "/v1/pair/request", ask).status, 200u);
    auto overview = command("cmd_respond_pair_request", {{"nonce", "flow-nonce-2"}, {"approve", false}});
    EXPECT_TRUE(overview["paired_extensions"].empty());
    EXPECT_TRUE(overview["pending_pair_requests"].empty());
    auto polled = extension_call("GET", "/v1/pair/poll?nonce=flow-nonce-2");
    // The whole body is compared, so the token must be present as null and not left out.
    EXPECT_EQ(polled.body, R"({"paired":false,"status":"rejected","token":null})");
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));

    // Called on the dispatcher directly, because command() would count the expected failure as an
    // error.
    auto unknown = dispatcher.call("cmd_respond_pair_request", {{"nonce", "never-asked"}, {"approve", true}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.text, "Pairing request expired or not found");
    auto missing = dispatcher.call("cmd_respond_pair_request", {{"nonce", "flow-nonce-2"}});
    EXPECT_FALSE(missing.ok);
}

}  // namespace
}  // namespace brevonix::extension_hub
