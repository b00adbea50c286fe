#include "agent_tools/tool_index.h"

namespace brevonix::mcp_host {

ToolIndex::ToolIndex(const ToolCallContext& call)
    : lease_(tool_step(BrevonixErrorCode::Internal, [&] { return db::lease_vault_db(call.vault_root); })) {}

}  // namespace brevonix::mcp_host
