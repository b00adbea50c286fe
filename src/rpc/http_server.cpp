#include "rpc/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace brevonix::rpc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string HttpRequest::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

HttpResponse HttpResponse::text(unsigned status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("content-type", "text/plain; charset=utf-8");
    return r;
}

HttpResponse HttpResponse::json(unsigned status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("content-type", "application/json");
    return r;
}

HttpResponse& HttpResponse::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

namespace {

constexpr std::size_t kMaxConnections = 128;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

class SocketStreamWriter final : public StreamWriter {
public:
    explicit SocketStreamWriter(tcp::socket& s) : socket_(s) {}
    bool write(const std::string& chunk) override {
        beast::error_code ec;
        asio::write(socket_, http::make_chunk(asio::buffer(chunk)), ec);
        return !ec;
    }

private:
    tcp::socket& socket_;
};

}  // namespace

struct HttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread accept_thread;
    std::atomic<bool> stopping{false};
    std::mutex mu;
    std::set<std::shared_ptr<tcp::socket>> open;  // one per live connection thread
    std::condition_variable all_closed;
    Handler handler;
    BodyLimit limit;

    void handle_connection(std::shared_ptr<tcp::socket> socket, const Handler& handler, const BodyLimit& limit) {
        beast::flat_buffer buffer;
        beast::error_code ec;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.header_limit(kMaxHeaderBytes);
            parser.body_limit(boost::none);
            http::read_header(*socket, buffer, parser, ec);
            if (ec) break;
            const auto& head = parser.get();
            std::string method(head.method_string());
            std::string target(head.target());
            std::uint64_t max_body = limit ? limit(method, target) : 0;
            if (parser.content_length() && *parser.content_length() > max_body) {
                send(*socket, HttpResponse::text(413, "Request body too large"), false, ec);
                break;
            }
            parser.body_limit(max_body);
            http::read(*socket, buffer, parser, ec);
            if (ec == http::error::body_limit) {
                send(*socket, HttpResponse::text(413, "Request body too large"), false, ec);
                break;
            }
            if (ec) break;
            auto msg = parser.release();
            HttpRequest req;
            req.method = std::move(method);
            req.target = std::move(target);
            for (const auto& field : msg) {
                std::string name(field.name_string());
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                req.headers[name] = std::string(field.value());
            }
            req.body = std::move(msg.body());
            HttpResponse res;
            try {
                res = handler(req);
            } catch (const std::exception& e) {
                res = HttpResponse::text(500, e.what());
            }
            bool keep_alive = msg.keep_alive() && !res.stream;
            if (res.stream) {
                stream(*socket, res, ec);
                break;
            }
            send(*socket, res, keep_alive, ec, req.method == "HEAD");
            if (ec || !keep_alive) break;
        }
        beast::error_code ignore;
        socket->shutdown(tcp::socket::shutdown_both, ignore);
        socket->close(ignore);
        std::lock_guard lock(mu);
        open.erase(socket);
        if (open.empty()) all_closed.notify_all();
    }

    static void send(tcp::socket& socket, const HttpResponse& r, bool keep_alive, beast::error_code& ec,
                     bool head_only = false) {
        http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
        for (const auto& [k, v] : r.headers) res.set(k, v);
        res.keep_alive(keep_alive);
        if (head_only) {
            res.content_length(r.body.size());
            http::response_serializer<http::string_body> sr{res};
            http::write_header(socket, sr, ec);
            return;
        }
        res.body() = r.body;
        res.prepare_payload();
        http::write(socket, res, ec);
    }

    static void stream(tcp::socket& socket, HttpResponse& r, beast::error_code& ec) {
        http::response<http::empty_body> res{static_cast<http::status>(r.status), 11};
        for (const auto& [k, v] : r.headers) res.set(k, v);
        res.chunked(true);
        http::response_serializer<http::empty_body> sr{res};
        http::write_header(socket, sr, ec);
        if (ec) return;
        SocketStreamWriter writer(socket);
        r.stream(writer);
        asio::write(socket, http::make_chunk_last(), ec);
    }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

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
        if (!ec) return server;
    }
    return nullptr;
}

std::uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::serve(Handler handler, BodyLimit limit) {
    impl_->handler = std::move(handler);
    impl_->limit = std::move(limit);
    impl_->accept_thread = std::thread([this] {
        while (!impl_->stopping) {
            auto socket = std::make_shared<tcp::socket>(impl_->io);
            beast::error_code ec;
            impl_->acceptor.accept(*socket, ec);
            if (ec) {
                if (impl_->stopping) break;
                continue;
            }
            std::lock_guard lock(impl_->mu);
            if (impl_->open.size() >= kMaxConnections) {
                socket->close(ec);
                continue;
            }
            impl_->open.insert(socket);
            // Connection threads are detached; stop() waits until every one has left.
            std::thread([this, socket] { impl_->handle_connection(socket, impl_->handler, impl_->limit); }).detach();
        }
    });
}

void HttpServer::stop() {
    if (impl_->stopping.exchange(true)) return;
    beast::error_code ec;
    // A blocking accept is not woken by close(); shutting the listening socket down is.
    if (impl_->acceptor.is_open()) ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    impl_->acceptor.close(ec);
    {
        std::lock_guard lock(impl_->mu);
        for (const auto& s : impl_->open) s->shutdown(tcp::socket::shutdown_both, ec);
    }
    {
        std::unique_lock lock(impl_->mu);
        impl_->all_closed.wait(lock, [this] { return impl_->open.empty(); });
    }
    if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
}

}  // namespace brevonix::rpc
