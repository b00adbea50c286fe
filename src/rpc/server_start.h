#pragma once
// Starting the loopback HTTP interface: the first free port of 47831..47835 on 127.0.0.1,
// the port recorded in the shared state and in `control.json`, then the serve loop.
#include <cstdint>
#include <memory>
#include <vector>

#include "rpc/http_server.h"

namespace brevonix {
class SharedState;
}

namespace brevonix::rpc {

inline const std::vector<std::uint16_t> kRpcPorts = {47831, 47832, 47833, 47834, 47835};
inline constexpr const char* kRpcBindError = "Failed to bind local RPC port in range 47831..=47835";

// Builds the request handler once the port is bound and recorded.
using HandlerFactory = std::function<Handler()>;

// Binds, stores the port, writes the control file (its failure is ignored), builds the
// handler and starts serving with the body limit and gate. Throws AppError(kRpcBindError)
// when no port is free.
std::unique_ptr<HttpServer> spawn_local_rpc_server(SharedState& state, HandlerFactory make_handler, BodyLimit limit,
                                                   HandlerMode mode,
                                                   const std::vector<std::uint16_t>& ports = kRpcPorts,
                                                   BodyGate gate = {});

// The start task: the server, or none after writing the one line of the bind failure to
// standard error.
std::unique_ptr<HttpServer> start_local_rpc_server(SharedState& state, HandlerFactory make_handler, BodyLimit limit,
                                                   HandlerMode mode,
                                                   const std::vector<std::uint16_t>& ports = kRpcPorts,
                                                   BodyGate gate = {});

}  // namespace brevonix::rpc
