/*
 * Answers health and tool-list requests with JSON built from a snapshot of the shared state. Each
 * handler checks its caller and copies the few fields it needs inside one state read, so check and
 * values belong to the same moment. The two agent handlers then load the settings from the copied
 * config directory after that read has ended, and build their answer from both.
 */
#include "agent/mcp_settings.h"
#include "agent/tool_catalog.h"
#include "core/shared_state.h"
#include "rpc/rpc_router.h"

namespace brevonix::rpc {

namespace {

struct HealthResp {
    static constexpr std::string_view kRecordName = "HealthResp";
    bool ok = true;
    std::string app = "FoliTrove";
    std::string brand = "Brevonix";
    std::uint32_t protocol_version = 3;
    std::uint16_t port = 0;
    bool vault_configured = false;
    // Stays empty for an unpaired caller, even when vault_configured is true.
    std::optional<std::string> vault_name;
    bool paired = false;
    template <class F>
    void fields(F& f) {
        f.req("ok", ok);
        f.req("app", app);
        f.req("brand", brand);
        f.req("protocol_version", protocol_version);
        f.req("port", port);
        f.req("vault_configured", vault_configured);
        f.opt("vault_name", vault_name);
        f.req("paired", paired);
    }
};

}  // namespace

HttpResponse handle_health(const RpcContext& ctx, const RouteRequest& req) {
    // Outside the try below, so a wrong Host header ends the request with 403, while a failed
    // pairing check still gets a 200 with paired false.
    verify_host_header(req.http);
    HealthResp resp = ctx.state->read([&](const SharedCoreState& s) {
        HealthResp r;
        try {
            verify_extension_auth_identity(req.http, s);
            // Reached only when the guard returns; a throw leaves the default false.
            r.paired = true;
        } catch (const HttpError&) {
            // Anyone on the machine may probe; only a paired extension learns the vault's name.
        }
        r.port = s.rpc_port;
        r.vault_configured = s.vault_root.has_value();
        if (r.paired) r.vault_name = s.vault_name;
        return r;
    });
    return HttpResponse::json(200, codec::compact(resp));
}

HttpResponse handle_mcp_health(const RpcContext& ctx, const RouteRequest& req) {
    struct Copied {
        std::filesystem::path config_dir;
        std::uint16_t port;
        bool vault_configured;
    };
    Copied c = ctx.state->read([&](const SharedCoreState& s) {
        // A throw here leaves the handler before any settings are loaded.
        verify_mcp_auth(req.http, s);
        return Copied{s.config_dir, s.rpc_port, s.vault_root.has_value()};
    });
    // Captured by value, since the work may run after this handler's locals are gone.
    return run_blocking([c] {
        codec::json body = {{"enabled", mcp_host::load_mcp_settings(c.config_dir).enabled},
                            {"ok", true},
                            {"port", c.port},
                            {"vault_configured", c.vault_configured}};
        return HttpResponse::json(200, codec::dump_compact(body));
    });
}

HttpResponse handle_mcp_tools(const RpcContext& ctx, const RouteRequest& req) {
    const std::filesystem::path config_dir = ctx.state->read([&](const SharedCoreState& s) {
        verify_mcp_auth(req.http, s);
        return s.config_dir;
    });
    return run_blocking([config_dir] {
        const mcp_host::McpSettings settings = mcp_host::load_mcp_settings(config_dir);
        // The enabled flag and the tool items come from one load, so they agree even if the
        // settings change meanwhile.
        codec::json body = {{"enabled", settings.enabled},
                            {"ok", true},
                            {"tools", codec::to_value(mcp_host::mcp_tool_toggle_items(settings))}};
        return HttpResponse::json(200, codec::dump_compact(body));
    });
}

}  // namespace brevonix::rpc
