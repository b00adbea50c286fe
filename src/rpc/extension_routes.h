#pragma once
// The routes a browser extension pairs, reports its presence and its discoveries, and collects
// its fetches through.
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

// POST "/v1/extension/discovered": records reported resources (a batch or one) in the inbox,
// linked to the vault asset that already holds them.
HttpResponse handle_extension_discovered(const RpcContext& ctx, const RouteRequest& req);

// GET "/v1/extension/pending-fetches": hands every waiting browser fetch out, once.
HttpResponse handle_extension_pending_fetches(const RpcContext& ctx, const RouteRequest& req);

// POST "/v1/extension/fetch-failed": marks the resource's fetch as failed with the browser's text.
HttpResponse handle_extension_fetch_failed(const RpcContext& ctx, const RouteRequest& req);

}  // namespace brevonix::rpc
