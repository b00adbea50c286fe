#include "rpc/http_server.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/file_io.h"
#include "rpc/http_server_impl.h"

namespace brevonix::rpc {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// Descriptors left to everything else in the process (index, files served, child processes).
constexpr std::uint64_t kDescriptorsKept = 128;

// Half the descriptors the process may open, as loopback servers share the process with
// each other and with everything else.
std::size_t derived_connection_cap() {
    const std::uint64_t limit = open_file_limit();
    const std::uint64_t usable = limit > kDescriptorsKept ? (limit - kDescriptorsKept) / 2 : 0;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(usable, 16, kMaxConnections));
}

unsigned io_thread_count() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u); }

}  // namespace

IoContexts make_io_contexts() {
    IoContexts out;
    for (unsigned i = 0; i < io_thread_count(); ++i) out.push_back(std::make_unique<asio::io_context>(1));
    return out;
}

std::vector<WorkGuard> make_guards(const IoContexts& ios) {
    std::vector<WorkGuard> out;
    for (const auto& io : ios) out.emplace_back(io->get_executor());
    return out;
}

void HttpServer::Impl::accept() {
    asio::io_context& loop = *ios[next_io++ % ios.size()];
    acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) {
            // Out of descriptors: make room by closing the longest idle connection, if any.
            const bool freed = (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                                ec.value() == ENFILE) &&
                               evict_idle();
            // Else wait a moment instead of spinning.
            accept_retry.expires_after(std::chrono::milliseconds(freed ? 1 : 50));
            accept_retry.async_wait([this](beast::error_code) {
                if (!stopping) accept();
            });
            return;
        }
        bool full;
        {
            std::lock_guard lock(mu);
            full = sessions.size() >= max_connections;
        }
        // At the cap a new caller (a health probe, say) still gets in: the connection that has
        // waited longest for a request makes room.
        if (full && !evict_idle()) {
            beast::error_code ignore;
            socket.close(ignore);
        } else {
            start_session(*this, std::move(socket));
        }
        accept();
    });
}

bool HttpServer::Impl::evict_idle() {
    for (;;) {
        std::shared_ptr<Session> oldest;
        std::int64_t oldest_since = 0;
        {
            std::lock_guard lock(mu);
            for (auto& [raw, weak] : sessions) {
                auto session = weak.lock();
                const auto since = session ? idle_since(*session) : std::nullopt;
                if (!since || (oldest && *since >= oldest_since)) continue;
                oldest = std::move(session);
                oldest_since = *since;
            }
        }
        if (!oldest) return false;
        // The connection may have started a request meanwhile: then look again.
        if (!take_idle(*oldest)) continue;
        evict_session(*oldest);
        return true;
    }
}

HttpServer::HttpServer() : impl_(std::make_shared<Impl>()) {}

HttpServer::~HttpServer() { stop(); }

std::unique_ptr<HttpServer> HttpServer::bind_loopback(const std::vector<std::uint16_t>& ports) {
    for (std::uint16_t port : ports) {
        std::unique_ptr<HttpServer> server(new HttpServer());
        beast::error_code ec;
        tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
        auto& acc = server->impl_->acceptor;
        acc.open(ep.protocol(), ec);
        if (!ec) acc.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acc.bind(ep, ec);
        if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) server->impl_->port = acc.local_endpoint(ec).port();
        if (!ec) return server;
    }
    return nullptr;
}

std::uint16_t HttpServer::port() const { return impl_->port; }

void HttpServer::set_limits(const ServerLimits& limits) { impl_->limits = limits; }

std::size_t HttpServer::max_connections() const { return impl_->max_connections; }

void HttpServer::serve(Handler handler, BodyLimit limit, HandlerMode mode, BodyGate gate) {
    impl_->handler = std::move(handler);
    impl_->limit = std::move(limit);
    impl_->gate = std::move(gate);
    impl_->mode = mode;
    impl_->max_connections = impl_->limits.max_connections ? impl_->limits.max_connections : derived_connection_cap();
    impl_->budget = std::make_shared<BodyBudget>(impl_->limits.unauthenticated_body_budget);
    impl_->serving = true;
    impl_->accept();
    for (auto& io : impl_->ios) impl_->io_threads.emplace_back([&loop = *io] { loop.run(); });
}

void HttpServer::stop() {
    auto& s = *impl_;
    if (s.stopping.exchange(true)) return;
    beast::error_code ec;
    asio::post(*s.ios.front(), [&s] {
        beast::error_code ignore;
        s.acceptor.close(ignore);
        s.accept_retry.cancel();
    });
    if (!s.serving) s.acceptor.close(ec);
    // Each connection is shut at once (a pending read ends) and closed on its own loop, which
    // also ends a WebSocket's timers and the reads a handler still had to start.
    {
        std::lock_guard lock(s.mu);
        for (auto& [raw, weak] : s.sessions)
            if (auto session = weak.lock()) {
                shutdown_session(*session);
                evict_session(*session);
            }
    }
    // Work still queued or running (blocking handlers, streams) finishes against closed
    // sockets; the I/O threads leave once nothing is pending.
    for (auto& g : s.guards) g.reset();
    s.blocking.join();
    {
        std::unique_lock lock(s.mu);
        s.streams_done.wait(lock, [&s] { return s.streams == 0; });
    }
    // Whatever a closed connection still waits for (a timer of a library's) must not hold the
    // program's stop: after a short grace the loops are stopped, and what they held is
    // destroyed with them.
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (auto& io : s.ios) {
        if (s.io_threads.empty()) break;
        while (!io->stopped() && std::chrono::steady_clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!io->stopped()) io->stop();
    }
    for (auto& t : s.io_threads) t.join();
    s.io_threads.clear();
}

}  // namespace brevonix::rpc
