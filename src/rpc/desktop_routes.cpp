/*
 * Serves two calls that reach the running desktop: bringing its window forward and running an
 * agent tool. Both authenticate under a read of the shared state and do their work after it, then
 * report through events whose failure is swallowed.
 */
#include "rpc/desktop_routes.h"

#include "common/text.h"
#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "rpc/request_bodies.h"

namespace brevonix::rpc {

namespace {

void emit_to_desktop(const RpcContext& ctx, std::string_view event, const codec::json& payload) {
    if (!ctx.events) return;
    try {
        ctx.events->emit(event, payload);
    } catch (const std::exception&) {
        // A lost notice changes nothing the caller asked for.
    }
}

void emit_trimmed(const RpcContext& ctx, std::string_view event, const std::optional<std::string>& value) {
    if (!value) return;
    // The value " a1 " is emitted as "a1", while a blank one emits nothing.
    const std::string_view trimmed = text::trim(*value);
    if (!trimmed.empty()) emit_to_desktop(ctx, event, std::string(trimmed));
}

}  // namespace

HttpResponse handle_focus_desktop(const RpcContext& ctx, const RouteRequest& req) {
    const FocusDesktopBody body = read_json_body<FocusDesktopBody>(req);
    // The identity is not needed, only the check: a throw here ends the route before the window
    // moves.
    ctx.state->read([&](const SharedCoreState& s) { verify_extension_auth_identity(req.http, s); });
    if (ctx.window) {
        try {
            app_menu::show_and_focus_main_window(*ctx.window);
        } catch (const std::exception&) {
            // The front end still selects the asset in a window that stays where it is.
        }
    }
    emit_trimmed(ctx, "vault://focus-asset", body.asset_id);
    emit_trimmed(ctx, "vault://open-modal", body.open_modal);
    return HttpResponse::json(200, R"({"ok":true})");
}

// Joins the answer as text because the error arrives already serialised; it is inserted without
// quotes and so has to be valid JSON.
std::string agent_call_answer(const app::AgentToolOutcome& outcome) {
    std::string out = outcome.ok ? R"({"ok":true,"content":)" : R"({"ok":false,"content":)";
    out += codec::dump_compact(outcome.content);
    if (outcome.error) {
        out += R"(,"error":)";
        out += outcome.error->to_ipc_string();
    }
    out += '}';
    return out;
}

HttpResponse handle_mcp_call(const RpcContext& ctx, const RouteRequest& req) {
    McpCallRequest body = read_json_body<McpCallRequest>(req);
    // The token check and the copied settings share one read, so they belong to the same state,
    // and the tool later runs without holding it.
    app::AgentToolCall call = ctx.state->read([&](const SharedCoreState& s) {
        verify_mcp_auth(req.http, s);
        app::AgentToolCall c;
        c.config_dir = s.config_dir;
        c.vault_root = s.vault_root;
        c.port = s.rpc_port;
        c.internal_media_key = s.internal_media_key;
        return c;
    });
    call.tool = std::move(body.tool);
    call.arguments = std::move(body.arguments);
    call.client_name = std::move(body.client_name);
    call.client_version = std::move(body.client_version);
    return run_blocking([ctx, call = std::move(call)] {
        const app::AgentToolOutcome outcome =
            ctx.agent_tools ? ctx.agent_tools->run(call) : app::agent_bridge_switched_off();
        // Sent also when no runner is present and the outcome is the switched-off one.
        emit_to_desktop(ctx, "vault://mcp-call-event", call.tool);
        if (outcome.changed) emit_to_desktop(ctx, "vault://assets-updated", "");
        return HttpResponse::json(200, agent_call_answer(outcome));
    });
}

}  // namespace brevonix::rpc
