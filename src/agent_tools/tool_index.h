#pragma once
// The vault index as a tool body uses it: one connection for the whole call, lent from the
// process's pool (a failure to open it ends the call with "INTERNAL"); and the views of an
// asset's detail that several tools return.
#include <optional>

#include "agent_tools/tool_call.h"
#include "db/asset_detail.h"
#include "db/open.h"

namespace brevonix::mcp_host {

class ToolIndex {
public:
    explicit ToolIndex(const ToolCallContext& call);
    SQLite::Database& operator*() const { return *lease_; }

private:
    db::PooledDb lease_;
};

// The annotations not exactly "resolved", in stored order.
codec::json open_annotations_json(const db::AssetDetail& detail);
// The stage overlay when the user locked it.
std::optional<models::StageOverlaySpec> locked_overlay_of(const db::AssetDetail& detail);

}  // namespace brevonix::mcp_host
