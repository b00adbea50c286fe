#pragma once
// The routes a browser extension pairs and reports its presence through.
#include "rpc/guards.h"
#include "rpc/http_server.h"
#include "rpc/router.h"

namespace brevonix::rpc {

// POST "/v1/pair/request": stores a pairing request for the user to answer.
HttpResponse handle_pair_request(const RpcContext& ctx, const RouteRequest& req);

// GET "/v1/pair/poll?nonce=": the request's state; an approved request hands over its token
// once and is then forgotten.
HttpResponse handle_pair_poll(const RpcContext& ctx, const RouteRequest& req);

// POST "/v1/extension/heartbeat": records the paired extension's live session.
HttpResponse handle_extension_heartbeat(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
