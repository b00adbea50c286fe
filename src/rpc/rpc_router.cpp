#include "rpc/rpc_router.h"

#include <fmt/format.h>

#include "common/text.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "models/prompt_template.h"
#include "platform/desktop.h"
#include "rpc/backfill_routes.h"
#include "rpc/companion_read_routes.h"
#include "rpc/companion_write_routes.h"
#include "rpc/cors.h"
#include "rpc/desktop_routes.h"
#include "rpc/extension_routes.h"
#include "rpc/file_answers.h"
#include "rpc/ingest_raw_route.h"
#include "rpc/ingest_routes.h"
#include "rpc/intent_routes.h"
#include "rpc/media_routes.h"
#include "rpc/plugin_routes.h"
#include "rpc/request_bodies.h"
#include "rpc/router.h"
#include "rpc/server_start.h"
#include "services/perf_cache.h"

namespace brevonix::rpc {

namespace {

bool is_raw_ingest(const std::string& method, const std::string& target) {
    std::string_view path = std::string_view(target).substr(0, target.find('?'));
    return method == "POST" && path == "/v1/assets/ingest-raw";
}

CorsLayer cors_layer(const RpcContext& ctx) {
    const std::uint16_t port = ctx.state->read([](const SharedCoreState& s) { return s.rpc_port; });
    std::vector<std::string> origins = kInterfaceOrigins;
    origins.insert(origins.end(), ctx.page_origins.begin(), ctx.page_origins.end());
    return CorsLayer(fmt::format("http://127.0.0.1:{}", port), std::move(origins));
}

}  // namespace

std::uint64_t rpc_body_limit(const std::string& method, const std::string& target) {
    return is_raw_ingest(method, target) ? kRawIngestBodyLimit : kBodyLimit;
}

BodyGate build_rpc_body_gate(const RpcContext& ctx) {
    return [ctx](const HttpRequest& head) {
        if (!is_raw_ingest(head.method, head.target)) {
            BodyIntake intake;
            intake.authenticated = ctx.state->read([&](const SharedCoreState& s) { return carries_known_token(head, s); });
            return intake;
        }
        BodyIntake intake = raw_ingest_intake(ctx, head);
        // An answer given here goes through the same cross-origin layer as the routes' own.
        if (intake.answer)
            intake.answer = cors_layer(ctx).handle(head, [&](const HttpRequest&) { return std::move(*intake.answer); });
        return intake;
    };
}

Handler build_rpc_router(const RpcContext& ctx) {
    auto cors = std::make_shared<CorsLayer>(cors_layer(ctx));
    auto router = std::make_shared<Router>();
    Router& r = *router;

    // The raw ingest first: it alone takes bodies up to 250 MiB.
    r.post("/v1/assets/ingest-raw", [ctx](const RouteRequest& req) { return handle_ingest_raw(ctx, req); });

    r.get("/v1/health", [ctx](const RouteRequest& req) { return handle_health(ctx, req); });
    r.post("/v1/pair/request", [ctx](const RouteRequest& req) { return handle_pair_request(ctx, req); });
    r.get("/v1/pair/poll", [ctx](const RouteRequest& req) { return handle_pair_poll(ctx, req); });
    r.post("/v1/desktop/focus", [ctx](const RouteRequest& req) { return handle_focus_desktop(ctx, req); });
    r.post("/v1/extension/heartbeat", [ctx](const RouteRequest& req) { return handle_extension_heartbeat(ctx, req); });
    r.post("/v1/extension/discovered", [ctx](const RouteRequest& req) { return handle_extension_discovered(ctx, req); });
    r.get("/v1/extension/pending-fetches",
          [ctx](const RouteRequest& req) { return handle_extension_pending_fetches(ctx, req); });
    r.post("/v1/extension/fetch-failed",
           [ctx](const RouteRequest& req) { return handle_extension_fetch_failed(ctx, req); });
    r.get("/v1/mcp/health", [ctx](const RouteRequest& req) { return handle_mcp_health(ctx, req); });
    r.get("/v1/mcp/tools", [ctx](const RouteRequest& req) { return handle_mcp_tools(ctx, req); });
    r.post("/v1/mcp/call", [ctx](const RouteRequest& req) { return handle_mcp_call(ctx, req); });
    r.get("/v1/sidepanel/bootstrap", [ctx](const RouteRequest& req) { return handle_sidepanel_bootstrap(ctx, req); });
    r.post("/v1/assets/check-existing", [ctx](const RouteRequest& req) { return handle_check_existing(ctx, req); });
    r.post("/v1/assets/search", [ctx](const RouteRequest& req) { return handle_search_assets(ctx, req); });
    r.post("/v1/assets/ingest", [ctx](const RouteRequest& req) { return handle_ingest(ctx, req); });
    r.get("/v1/assets/:id/file",
          with_file_answer_headers([ctx](const RouteRequest& req) { return handle_get_asset_file(ctx, req); }));
    r.get("/v1/assets/:id/text", [ctx](const RouteRequest& req) { return handle_get_asset_text(ctx, req); });
    r.post("/v1/assets/:id/patch", [ctx](const RouteRequest& req) { return handle_patch_asset(ctx, req); });
    r.post("/v1/assets/:id/cover", [ctx](const RouteRequest& req) { return handle_set_cover(ctx, req); });
    r.post("/v1/conversations/bind-project",
           [ctx](const RouteRequest& req) { return handle_bind_conversation_project(ctx, req); });
    r.post("/v1/intents/create", [ctx](const RouteRequest& req) { return handle_create_intent(ctx, req); });
    r.get("/v1/intents/:id", [ctx](const RouteRequest& req) { return handle_get_intent(ctx, req); });
    r.post("/v1/templates/upsert", [ctx](const RouteRequest& req) { return handle_upsert_template(ctx, req); });
    r.post("/v1/templates/:id/delete", [ctx](const RouteRequest& req) { return handle_delete_template(ctx, req); });
    r.post("/v1/projects/create", [ctx](const RouteRequest& req) { return handle_create_project(ctx, req); });
    r.get("/v1/backfill/pending", [ctx](const RouteRequest& req) { return handle_get_pending_backfill(ctx, req); });
    r.post("/v1/backfill/pending/clear", [ctx](const RouteRequest& req) { return handle_clear_pending_backfill(ctx, req); });
    // The answers that carry a file's bytes, refusals included, go out typed and sandboxed.
    r.get("/v1/media/:kind/:asset_id",
          with_file_answer_headers([ctx](const RouteRequest& req) { return handle_serve_media(ctx, req); }));
    r.get("/v1/fs/preview",
          with_file_answer_headers([ctx](const RouteRequest& req) { return handle_serve_local_fs_preview(ctx, req); }));
    r.get("/v1/fs/media",
          with_file_answer_headers([ctx](const RouteRequest& req) { return handle_serve_local_fs_media(ctx, req); }));
    // Plug-in routes admit a request by the plug-in's session token.
    r.get("/plugins/:plugin_id/*file_path", with_plugin_answer_headers([ctx](const RouteRequest& req) {
              return handle_serve_plugin_file(ctx, req);
          }));
    r.post("/v1/plugin-rpc/call", with_plugin_answer_headers([ctx](const RouteRequest& req) {
               return handle_plugin_rpc_call(ctx, req);
           }));
    r.get("/v1/plugin-rpc/media/:asset_id", with_plugin_answer_headers(with_file_answer_headers(
                                                [ctx](const RouteRequest& req) { return handle_plugin_serve_media(ctx, req); })));

    return [cors, router](const HttpRequest& req) {
        return cors->handle(req, [&router](const HttpRequest& inner) { return router->handle(inner); });
    };
}

std::unique_ptr<HttpServer> start_rpc_interface(SharedState& state, app::WindowShell* shell,
                                                const app::AgentToolRunner* agent_tools,
                                                std::vector<std::string> page_origins) {
    perf_cache::size_thumb_cache_at_start(state.read([](const SharedCoreState& s) { return s.perf_cache_config; }));
    RpcContext ctx{&state, shell, shell, agent_tools, &platform::system_desktop(), std::move(page_origins)};
    return start_local_rpc_server(
        state, [ctx] { return build_rpc_router(ctx); }, rpc_body_limit, HandlerMode::kInline, kRpcPorts,
        build_rpc_body_gate(ctx));
}

}  // namespace brevonix::rpc
