#pragma once
// Routes that act on the desktop rather than on the vault: a paired extension brings the
// window forward, and the agent-bridge program runs one agent tool call.
#include <string>

#include "core/agent_tools.h"
#include "rpc/guards.h"
#include "rpc/http_server.h"
#include "rpc/router.h"

namespace brevonix::rpc {

// POST "/v1/desktop/focus": body first, then a paired extension. Shows and focuses the main
// window, then emits "vault://focus-asset" with the trimmed `asset_id` and "vault://open-modal"
// with the trimmed `open_modal`, each only when not blank. Answers {"ok":true}; window and
// event failures change nothing.
HttpResponse handle_focus_desktop(const RpcContext& ctx, const RouteRequest& req);

// POST "/v1/mcp/call": body first, then the agent token. The tool runs on the blocking pool;
// "vault://mcp-call-event" (the tool's name) follows every call that reached the runner, and
// "vault://assets-updated" ("") one that changed the vault. Status 200 whatever the outcome.
HttpResponse handle_mcp_call(const RpcContext& ctx, const RouteRequest& req);

// The answer of a call: {"ok":…,"content":…} and "error" (a structured error) only when set.
std::string agent_call_answer(const app::AgentToolOutcome& outcome);

}  // namespace brevonix::rpc
