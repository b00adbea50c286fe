#pragma once
// The door through which the loopback interface hands one agent tool call to the agent
// bridge. The bridge implements it; where none is installed, calls are answered as by a
// bridge whose master switch is off.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/json_codec.h"

namespace brevonix::app {

// One call with the values the tool runner needs: media links in its results point at this
// server (`port`) and carry the internal media key.
struct AgentToolCall {
    std::filesystem::path config_dir;
    std::optional<std::filesystem::path> vault_root;
    std::uint16_t port = 0;
    std::string internal_media_key;
    std::string tool;
    std::optional<codec::json> arguments;
    std::optional<std::string> client_name;
    std::optional<std::string> client_version;
};

// What a call comes back with. Refusals and tool failures are answers too (`ok` false,
// `error` set); `changed` tells that the tool changed vault data.
struct AgentToolOutcome {
    bool ok = false;
    codec::json content;  // null when the tool gave nothing
    std::optional<StructuredError> error;
    bool changed = false;
};

class AgentToolRunner {
public:
    virtual ~AgentToolRunner() = default;
    // Blocks for the tool's work; called on the blocking pool, possibly on several threads at
    // once. Never throws for a refused or failed call: the outcome carries it.
    virtual AgentToolOutcome run(const AgentToolCall& call) const = 0;
};

// The answer of a bridge that is switched off: not ok, "MCP_DISABLED".
inline AgentToolOutcome agent_bridge_switched_off() {
    return AgentToolOutcome{false, nullptr, errors::err_mcp_disabled(), false};
}

}  // namespace brevonix::app
