#pragma once
// The agent tool call dispatcher: every call that passed the route's token check comes here,
// is refused by the switches or handed to its tool's body, is audited, and comes back as the
// call's answer with the flag that tells the route whether the vault changed.
#include "core/agent_tools.h"

namespace brevonix::mcp_host {

inline constexpr std::size_t kArgumentsSummaryChars = 220;

// Refusals in this order: master switch off ("MCP_DISABLED"), the tool switched off
// ("MCP_TOOL_DISABLED", even without a vault), no vault ("VAULT_NOT_CONFIGURED"), a name
// that is not a tool ("INVALID_INPUT"). Never throws: a refusal or a failed tool is an answer
// with `ok` false, its structured error in `error` and as {"error": …} in `content`. One audit
// row per call, written before it returns.
app::AgentToolOutcome execute_mcp_tool(const app::AgentToolCall& call);

// The runner both shells install behind the agent routes.
const app::AgentToolRunner& mcp_tool_runner();

}  // namespace brevonix::mcp_host
