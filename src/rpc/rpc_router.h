#pragma once
// The loopback interface's routes: all of them registered with their guards, behind the one
// cross-origin layer and the two request-body limits.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rpc/guards.h"
#include "rpc/http_server.h"

namespace brevonix::rpc {

inline constexpr std::uint64_t kRawIngestBodyLimit = 262'144'000;  // 250 MiB
inline constexpr std::uint64_t kBodyLimit = 62'914'560;            // 60 MiB

// The origin under which the desktop window serves the embedded interface.
inline const std::vector<std::string> kInterfaceOrigins = {"brevonix-app://localhost"};

// The finished handler: cross-origin layer, then the route table. The server origin takes
// the port recorded in the shared state now.
Handler build_rpc_router(const RpcContext& ctx);

// How each request's body is taken, from its head: the raw ingest answers callers without
// credentials or without a vault at once and stores other bodies in a file; elsewhere a
// request with a known token skips the shared budget of bodies in memory.
BodyGate build_rpc_body_gate(const RpcContext& ctx);

// The body limit of a request line: 250 MiB for the raw ingest, 60 MiB for everything else.
std::uint64_t rpc_body_limit(const std::string& method, const std::string& target);

// Binds the port, records it and serves the router, with events and pairing requests going to
// the shell and agent tool calls to `agent_tools` (none: answered as switched off); none when
// no port is free (the bind failure is printed on standard error).
// `page_origins` are the origins of pages besides the window that show the interface.
std::unique_ptr<HttpServer> start_rpc_interface(SharedState& state, app::WindowShell* shell,
                                                const app::AgentToolRunner* agent_tools = nullptr,
                                                std::vector<std::string> page_origins = {});

// GET "/v1/health" and the agent probes.
HttpResponse handle_health(const RpcContext& ctx, const RouteRequest& req);
HttpResponse handle_mcp_health(const RpcContext& ctx, const RouteRequest& req);
// GET "/v1/mcp/tools": the agents' tool list, each tool with its switch.
HttpResponse handle_mcp_tools(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
