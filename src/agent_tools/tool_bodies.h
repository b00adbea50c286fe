#pragma once
// The bodies of the agent tools. Each reads its arguments from the context, works on the
// vault and returns its content (a JSON value whose objects list their members by key), or
// throws ToolError with the structured error the call answers.
#include "agent_tools/tool_call.h"

namespace brevonix::mcp_host {

// Read tools: they never write a file and never set the changed flag.
codec::json tool_vault_query(const ToolCallContext& call);
codec::json tool_asset_detail(const ToolCallContext& call);
codec::json tool_asset_lineage(const ToolCallContext& call);
codec::json tool_template_list(const ToolCallContext& call);
codec::json tool_style_kit_list(const ToolCallContext& call);
codec::json tool_vault_health(const ToolCallContext& call);

// Write tools. The context pack writes only into the vault's cache folder.
codec::json tool_asset_organize(const ToolCallContext& call);
codec::json tool_asset_ingest_artifact(const ToolCallContext& call);
codec::json tool_asset_context_pack(const ToolCallContext& call);

// Delivery and processing tools. The two deliveries write outside the vault only.
codec::json tool_deliver_clean_copy(const ToolCallContext& call);
codec::json tool_batch_deliver(const ToolCallContext& call);
codec::json tool_preset_run(const ToolCallContext& call);
codec::json tool_local_image_process(const ToolCallContext& call);

}  // namespace brevonix::mcp_host
