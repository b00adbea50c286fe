#pragma once
// The agent bridge's commands: queuing a review request for an agent and listing the inbox.
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::mcp_host {

void register_agent_commands(app::CommandTable& table);

}  // namespace brevonix::mcp_host
