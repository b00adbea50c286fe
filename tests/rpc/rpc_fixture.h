#pragma once
// A loopback interface started in the test on a free port, with a vault whose caches live in
// the test's folder, and a raw client that sends exactly the header lines it is given.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/core_services.h"
#include "core/shared_state.h"
#include "db/db_fixture.h"
#include "rpc/rpc_router.h"
#include "services/thumb_cache.h"
#include "support/http_client.h"

namespace brevonix::testing {

inline constexpr const char* kInternalKey = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kExtensionKey = "fedcba9876543210fedcba9876543210fedcba98";
inline constexpr const char* kMcpToken = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr const char* kExtToken = "ft_tok_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
inline constexpr const char* kExtId = "abcdefghijklmnop";

using Reply = HttpReply;

class RpcTest : public VaultTest {
protected:
    // `shell` receives the events and window requests, `agent_tools` the agent tool calls.
    explicit RpcTest(const rpc::ServerLimits& limits = {}, app::WindowShell* shell = nullptr,
                     const app::AgentToolRunner* agent_tools = nullptr) {
        SharedCoreState s;
        s.vault_root = vault_;
        s.vault_name = "Studio";
        s.internal_media_key = kInternalKey;
        s.extension_media_key = kExtensionKey;
        s.mcp_token = kMcpToken;
        s.config_dir = tmp_ / "config";
        s.paired_extensions.push_back({kExtId, "chrome", kExtToken, 1});
        state_ = std::make_unique<SharedState>(std::move(s));
        server_ = rpc::HttpServer::bind_loopback({0});
        server_->set_limits(limits);
        port_ = server_->port();
        state_->write([&](SharedCoreState& s) { s.rpc_port = port_; });
        const rpc::RpcContext ctx{state_.get(), shell, shell, agent_tools};
        server_->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                       rpc::build_rpc_body_gate(ctx));
        auto& g = perf_cache::global_thumb_cache();
        std::lock_guard lock(g.mu);
        g.cache.clear();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // A request with a valid Host and the given extra header lines.
    Reply request(const std::string& method, const std::string& target,
                  std::vector<std::pair<std::string, std::string>> headers = {}, const std::string& body = {}) {
        headers.insert(headers.begin(), {"Host", host()});
        return raw_request(port_, method, target, headers, body);
    }
    Reply get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
        return request("GET", target, std::move(headers));
    }

    std::unique_ptr<SharedState> state_;
    std::unique_ptr<rpc::HttpServer> server_;
    std::uint16_t port_ = 0;
};

}  // namespace brevonix::testing
