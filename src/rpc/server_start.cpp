/*
 * Brings up the loopback HTTP server in a fixed order: bind a port, record it in the shared state,
 * write the control file, build the handler, serve. One function does the work and throws; the
 * other wraps it and turns an AppError into a null server.
 */
#include "rpc/server_start.h"

#include <cstdio>

#include "agent/control_file.h"
#include "common/errors.h"
#include "core/shared_state.h"

namespace brevonix::rpc {

std::unique_ptr<HttpServer> spawn_local_rpc_server(SharedState& state, HandlerFactory make_handler, BodyLimit limit,
                                                   HandlerMode mode, const std::vector<std::uint16_t>& ports,
                                                   BodyGate gate) {
    auto server = HttpServer::bind_loopback(ports);
    if (!server) throw AppError(kRpcBindError);
    const std::uint16_t port = server->port();
    // The tuple holds copies, so the file write below needs no further access to the state.
    auto [config_dir, token, vault] = state.write([port](SharedCoreState& s) {
        s.rpc_port = port;
        return std::make_tuple(s.config_dir, s.mcp_token, s.vault_root);
    });
    try {
        mcp_host::write_control_file(config_dir, port, token, vault);
    } catch (const std::exception&) {
        // The companion program cannot find us, but the interface still works.
    }
    // The handler is built only now because a factory may read the recorded port, as
    // build_rpc_router does for its server origin.
    server->serve(make_handler(), std::move(limit), mode, std::move(gate));
    return server;
}

// Only AppError becomes null; other exceptions reach the caller.
std::unique_ptr<HttpServer> start_local_rpc_server(SharedState& state, HandlerFactory make_handler, BodyLimit limit,
                                                   HandlerMode mode, const std::vector<std::uint16_t>& ports,
                                                   BodyGate gate) {
    try {
        return spawn_local_rpc_server(state, std::move(make_handler), std::move(limit), mode, ports, std::move(gate));
    } catch (const AppError& e) {
        std::fprintf(stderr, "[FoliTrove] RPC bind error: %s\n", e.what());
        // Whatever holds the port is not this studio: no link, diagnosis or status may name it.
        state.write([](SharedCoreState& s) { s.rpc_port = 0; });
        return nullptr;
    }
}

}  // namespace brevonix::rpc
