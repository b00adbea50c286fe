#pragma once
// The loopback server's state, shared by its two sources alone: the server's life (binding,
// serving, stopping) in http_server.cpp and its connections in http_connection.cpp. It carries
// Asio, which stays out of every header the rest of the program includes.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "rpc/body_budget.h"
#include "rpc/http_server.h"

namespace brevonix::rpc {

using tcp = boost::asio::ip::tcp;
using IoContexts = std::vector<std::unique_ptr<boost::asio::io_context>>;
using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

inline constexpr std::size_t kMaxConnections = 4096;
inline constexpr unsigned kBlockingThreads = 16;

// One event loop per I/O thread: a connection lives on one loop for its whole life, so its
// steps need no strand and no lock, and no loop wakes another to hand it work.
IoContexts make_io_contexts();
std::vector<WorkGuard> make_guards(const IoContexts& ios);

// One connection, defined in http_connection.cpp; the server reaches it through the calls below.
class Session;

// Makes a connection of `socket` and starts reading requests on the socket's own loop; the
// connection enters itself in `srv.sessions`.
void start_session(HttpServer::Impl& srv, tcp::socket socket);
// Since when (steady-clock ticks) the connection waits for a request head; nothing while it
// does not wait.
std::optional<std::int64_t> idle_since(const Session& session);
// Takes a waiting connection for eviction; false when it has started a request meanwhile.
bool take_idle(Session& session);
// Closes the connection on its own loop.
void evict_session(Session& session);
// Shuts the connection's socket, from any thread.
void shutdown_session(Session& session);

struct HttpServer::Impl {
    IoContexts ios = make_io_contexts();
    std::vector<WorkGuard> guards = make_guards(ios);
    // The listening socket and its retry timer live on the first loop.
    tcp::acceptor acceptor{*ios.front()};
    std::vector<std::thread> io_threads;
    boost::asio::thread_pool blocking{kBlockingThreads};
    boost::asio::steady_timer accept_retry{*ios.front()};
    std::size_t next_io = 0;  // the loop the next connection goes to, in turn
    std::atomic<bool> stopping{false};
    bool serving = false;
    Handler handler;
    BodyLimit limit;
    BodyGate gate;
    HandlerMode mode = HandlerMode::kBlocking;
    ServerLimits limits;
    std::uint16_t port = 0;  // read at bind time: handlers ask for it while the acceptor closes
    std::size_t max_connections = kMaxConnections;
    std::shared_ptr<BodyBudget> budget;

    std::mutex mu;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    std::size_t streams = 0;  // threads writing long-lived answers
    std::condition_variable streams_done;

    void accept();
    // Closes the connection that has waited longest for a request; false when none waits.
    bool evict_idle();
};

}  // namespace brevonix::rpc
