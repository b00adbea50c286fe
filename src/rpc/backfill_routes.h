#pragma once
// The routes through which the paired browser extension collects and clears the images a chat
// export import could not find (the pending backfill queue of the vault).
#include "rpc/guards.h"
#include "rpc/http_server.h"
#include "rpc/router.h"

namespace brevonix::rpc {

// GET "/v1/backfill/pending": {"items", "unique_conversations", "updated_at"}, every object's
// keys in alphabetical order; items the vault has meanwhile received are left out (and dropped
// from the queue).
HttpResponse handle_get_pending_backfill(const RpcContext& ctx, const RouteRequest& req);

// POST "/v1/backfill/pending/clear": empties the queue; {"ok": true}, or 500 with the write's error.
HttpResponse handle_clear_pending_backfill(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
