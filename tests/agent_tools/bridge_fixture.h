#pragma once
// The loopback interface started in the test with the real agent tool runner behind it, over
// a vault seeded with an image, a Markdown document and an image with open annotations. The
// test plays the companion program: it reads `control.json` for the port and the token and
// calls the agent routes with a real HTTP client.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/call_audit.h"
#include "agent/control_file.h"
#include "agent/review_fixture.h"
#include "agent_tools/dispatcher.h"
#include "common/file_io.h"
#include "rpc/rpc_router.h"
#include "rpc/server_start.h"
#include "support/http_client.h"

namespace brevonix::testing {

class AgentBridgeTest : public ReviewInboxFixture {
protected:
    AgentBridgeTest() {
        add_asset("ast_img", {}, "Red poster");
        auto doc = image_meta("ast_doc", 1'700'000'100'000);
        doc.media_type = "document";
        doc.file_name = "notes.md";
        doc.mime_type = "text/markdown";
        doc.organization.title = "Launch notes";
        dirs_["ast_doc"] = write_asset(doc, "# Launch\n\nThe plan.\n");
        add_asset("ast_ann", {annotation("an1"), annotation("an2"), annotation("an3", "resolved")}, "Annotated");
        use_vault();
        const rpc::RpcContext ctx{&state, &shell, &shell, &mcp_host::mcp_tool_runner()};
        server_ = rpc::spawn_local_rpc_server(
            state, [ctx] { return rpc::build_rpc_router(ctx); }, rpc::rpc_body_limit, rpc::HandlerMode::kInline, {0},
            rpc::build_rpc_body_gate(ctx));
        const auto control = codec::json::parse(read_file_bytes(mcp_host::control_file_path(config())));
        port_ = control.at("port").get<std::uint16_t>();
        token_ = control.at("mcp_token").get<std::string>();
    }

    HttpReply agent_request(const std::string& method, const std::string& target, const std::string& body = {},
                            const std::string& host = "127.0.0.1") {
        std::vector<std::pair<std::string, std::string>> headers = {{"Host", host + ":" + std::to_string(port_)},
                                                                    {"Authorization", "Bearer " + token_}};
        if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
        return raw_request(port_, method, target, headers, body);
    }

    // The whole answer of POST "/v1/mcp/call" (always 200).
    codec::json call_tool(const std::string& tool, const codec::json& arguments = nullptr,
                          const codec::json& client_name = "test-agent") {
        codec::json body = {{"tool", tool}};
        if (!arguments.is_null()) body["arguments"] = arguments;
        if (!client_name.is_null()) body["client_name"] = client_name;
        const HttpReply reply = agent_request("POST", "/v1/mcp/call", body.dump());
        EXPECT_EQ(reply.status, 200u) << reply.body;
        return codec::json::parse(reply.body);
    }
    // The content of a call that must succeed.
    codec::json ok_tool(const std::string& tool, const codec::json& arguments = nullptr) {
        codec::json answer = call_tool(tool, arguments);
        EXPECT_EQ(answer["ok"], true) << tool << ": " << answer.dump();
        return answer["content"];
    }
    // The error of a call that must fail, checked to be the same in `content` and `error`.
    codec::json failed_tool(const std::string& tool, const codec::json& arguments = nullptr,
                            const codec::json& client_name = "test-agent") {
        codec::json answer = call_tool(tool, arguments, client_name);
        EXPECT_EQ(answer["ok"], false) << tool << ": " << answer.dump();
        EXPECT_EQ(answer["content"]["error"], answer["error"]) << answer.dump();
        return answer["error"];
    }

    void set_settings(const std::string& json) { write_file(config() / "mcp-settings.json", json); }
    void close_vault() {
        state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    }

    // The events since the last look, only those of the agent routes.
    std::vector<std::pair<std::string, codec::json>> take_agent_events() {
        std::lock_guard lock(shell.mu);
        std::vector<std::pair<std::string, codec::json>> out;
        for (auto& e : shell.events)
            if (e.first == "vault://mcp-call-event" || e.first == "vault://assets-updated") out.push_back(e);
        shell.events.clear();
        return out;
    }

    std::unique_ptr<rpc::HttpServer> server_;
    std::uint16_t port_ = 0;
    std::string token_;
};

}  // namespace brevonix::testing
