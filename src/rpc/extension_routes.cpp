#include "rpc/extension_routes.h"

#include "common/ids.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "extension_hub/live_sessions.h"
#include "extension_hub/pairing.h"
#include "rpc/request_bodies.h"

namespace brevonix::rpc {

namespace {

// The Origin a browser sent, when it is there and readable; an empty one counts as none.
std::optional<std::string> sent_origin(const HttpRequest& req) {
    if (!req.has_header("origin")) return std::nullopt;
    std::string origin = req.header("origin");
    if (origin.empty() || !is_visible_text(origin)) return std::nullopt;
    return origin;
}

// A page of a web site sends its own origin; only the extension's own pages may pair as it.
void refuse_foreign_origin(const HttpRequest& req, std::string_view extension_id) {
    auto origin = sent_origin(req);
    if (origin && !extension_hub::is_extension_origin(*origin, extension_id))
        throw HttpError(403, "Origin does not match extension_id");
}

// The user has a request to answer: the window comes forward. Nothing here changes the answer.
void bring_window_forward(const RpcContext& ctx) {
    if (!ctx.window) return;
    try {
        if (!ctx.window->has_main_window()) return;
        ctx.window->show_main_window();
        ctx.window->request_attention();
    } catch (const std::exception&) {
        // A window that cannot come forward leaves the request waiting in the overview.
    }
}

void emit_quietly(const RpcContext& ctx, std::string_view event, const codec::json& payload) {
    if (!ctx.events) return;
    try {
        ctx.events->emit(event, payload);
    } catch (const std::exception&) {
        // The interface re-reads its state on its next refresh.
    }
}

}  // namespace

HttpResponse handle_pair_request(const RpcContext& ctx, const RouteRequest& req) {
    PairReqBody body = read_json_body<PairReqBody>(req);
    verify_host_header(req.http);
    auto ids = extension_hub::valid_pair_ids(body.extension_id, body.nonce);
    if (!ids) throw HttpError(400, "Invalid extension_id or nonce");
    refuse_foreign_origin(req.http, ids->extension_id);
    std::string browser = body.browser_name ? std::move(*body.browser_name)
                                            : std::string(extension_hub::kDefaultBrowserName);
    if (browser.size() > extension_hub::kMaxBrowserNameBytes) throw HttpError(400, "Invalid browser_name");
    const std::int64_t now = vault::now_ms();
    auto outcome = ctx.state->write([&](SharedCoreState& s) {
        return extension_hub::store_pair_request(s, *ids, std::move(browser), now);
    });
    if (outcome == extension_hub::PairRequestOutcome::kTooManyPending)
        throw HttpError(429, "Too many pending pairing requests");
    bring_window_forward(ctx);
    emit_quietly(ctx, "vault://pair-requested", ids->nonce);
    return HttpResponse::json(200, codec::compact(extension_hub::PairPollResp{false, "pending", std::nullopt}));
}

HttpResponse handle_pair_poll(const RpcContext& ctx, const RouteRequest& req) {
    std::string nonce = QueryReader(req.query).required_text("nonce");
    verify_host_header(req.http);
    ensure_safe_id(nonce);
    const std::int64_t now = vault::now_ms();
    auto resp = ctx.state->write([&](SharedCoreState& s) {
        // Asked from another origin than the requesting extension's, the request is left as it
        // is: a web page must neither collect the token nor use it up.
        auto it = s.pending_pair_requests.find(nonce);
        if (it != s.pending_pair_requests.end()) refuse_foreign_origin(req.http, it->second.extension_id);
        return extension_hub::poll_pair_request(s, nonce, now);
    });
    return HttpResponse::json(200, codec::compact(resp));
}

HttpResponse handle_extension_heartbeat(const RpcContext& ctx, const RouteRequest& req) {
    auto payload = read_json_body<extension_hub::ExtensionHeartbeatPayload>(req);
    ExtensionIdentity who =
        ctx.state->read([&](const SharedCoreState& s) { return verify_extension_auth_identity(req.http, s); });
    const std::int64_t now = vault::now_ms();
    auto [session, queued] = ctx.state->write([&](SharedCoreState& s) {
        auto& hub = s.extension_hub_state;
        auto recorded = extension_hub::record_heartbeat(hub, who.extension_id, who.browser_name, payload, now);
        return std::pair(std::move(recorded), hub.pending_fetches.size());
    });
    emit_quietly(ctx, "vault://extension-status-changed", who.extension_id);
    codec::json answer = {{"last_seen_ms", session.last_seen_ms},
                          {"ok", true},
                          {"online", true},
                          {"pending_fetches_count", queued}};
    return HttpResponse::json(200, codec::dump_compact(answer));
}

}  // namespace brevonix::rpc
