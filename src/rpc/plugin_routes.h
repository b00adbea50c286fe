#pragma once
// The three routes of plug-in pages: their files (HTML pages with the SDK bootstrap), the
// RPC entry and the media of the vault's assets. Each admits a request by the access token of
// a current plug-in session; every answer, refusals included, tells the browser to send no
// referrer, since page and media addresses carry that token.
#include <cstdint>
#include <string>

#include "rpc/guards.h"

namespace brevonix::rpc {

// GET "/plugins/:plugin_id/*file_path" with the query `token` (and `theme`).
HttpResponse handle_serve_plugin_file(const RpcContext& ctx, const RouteRequest& req);
// POST "/v1/plugin-rpc/call" with "Authorization: Bearer {token}" and {method, params}.
HttpResponse handle_plugin_rpc_call(const RpcContext& ctx, const RouteRequest& req);
// GET "/v1/plugin-rpc/media/:asset_id": the bearer token or the query `token`.
HttpResponse handle_plugin_serve_media(const RpcContext& ctx, const RouteRequest& req);

// The content policy of every file answer of a plug-in: the page may load and send to
// nothing but this server on `port` (and data or blob addresses it makes itself), so what it
// reads from the vault stays on the machine.
std::string plugin_page_content_policy(std::uint16_t port);

// The handler with "Referrer-Policy: no-referrer" on every answer it gives.
RouteHandler with_plugin_answer_headers(RouteHandler handler);

}  // namespace brevonix::rpc
