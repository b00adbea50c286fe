#include "rpc/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace brevonix::rpc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string HttpRequest::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
}

bool HttpRequest::has_header(const std::string& lower_name) const { return headers.contains(lower_name); }

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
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

HttpResponse HttpResponse::empty(unsigned status) {
    HttpResponse r;
    r.status = status;
    return r;
}

HttpResponse HttpResponse::later(std::function<HttpResponse()> work) {
    HttpResponse r;
    r.deferred = std::move(work);
    return r;
}

HttpResponse& HttpResponse::with_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (beast::iequals(k, name)) return v;
    return {};
}

namespace {

constexpr std::size_t kMaxConnections = 4096;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr unsigned kBlockingThreads = 16;
constexpr auto kIdleTimeout = std::chrono::seconds(60);

unsigned io_thread_count() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u); }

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

HttpResponse run_guarded(const std::function<HttpResponse()>& work) {
    try {
        return work();
    } catch (const std::exception& e) {
        return HttpResponse::text(500, e.what());
    }
}

template <class Body>
void copy_headers(http::response<Body>& res, const HttpResponse& r) {
    for (const auto& [k, v] : r.headers) res.insert(k, v);
}

}  // namespace

class Session;

struct HttpServer::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    tcp::acceptor acceptor{io};
    std::vector<std::thread> io_threads;
    asio::thread_pool blocking{kBlockingThreads};
    asio::steady_timer accept_retry{io};
    std::atomic<bool> stopping{false};
    bool serving = false;
    Handler handler;
    BodyLimit limit;
    HandlerMode mode = HandlerMode::kBlocking;

    std::mutex mu;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    std::size_t streams = 0;  // threads writing long-lived answers
    std::condition_variable streams_done;

    void accept();
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl& srv, tcp::socket socket) : srv_(srv), stream_(std::move(socket)) {
        // Reads take what fits in the buffer's free room: a small buffer would cut large
        // bodies into tens of thousands of reads.
        buffer_.reserve(kReadBuffer);
        // Answers are written whole; waiting to coalesce their last segment only adds latency.
        beast::error_code ec;
        stream_.socket().set_option(tcp::no_delay(true), ec);
    }

    void start() {
        {
            std::lock_guard lock(srv_.mu);
            srv_.sessions.emplace(this, weak_from_this());
        }
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
    }

    void shutdown() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    }

private:
    HttpServer::Impl& srv_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool head_ = false;
    bool keep_alive_ = false;
    // The answer being written.
    std::shared_ptr<void> message_;
    FileSlice slice_;
    std::uint64_t sent_ = 0;
    std::vector<char> chunk_;
    // The request being answered; deferred work may refer to it until its answer is written.
    std::shared_ptr<HttpRequest> request_;

    void read() {
        request_.reset();
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        parser_->body_limit(boost::none);
        stream_.expires_after(kIdleTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        if (ec) return close();
        const auto& head = parser_->get();
        std::uint64_t max_body = srv_.limit ? srv_.limit(std::string(head.method_string()), std::string(head.target())) : 0;
        keep_alive_ = false;
        head_ = false;
        if (parser_->content_length() && *parser_->content_length() > max_body)
            return respond(HttpResponse::text(413, kBodyTooLarge));
        parser_->body_limit(max_body);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        if (ec == http::error::body_limit) return respond(HttpResponse::text(413, kBodyTooLarge));
        if (ec) return close();
        auto msg = parser_->release();
        auto req = std::make_shared<HttpRequest>();
        req->method = std::string(msg.method_string());
        req->target = std::string(msg.target());
        for (const auto& field : msg) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            req->headers[name] = std::string(field.value());
        }
        req->body = std::move(msg.body());
        keep_alive_ = msg.keep_alive();
        head_ = req->method == "HEAD";
        request_ = req;
        if (srv_.mode == HandlerMode::kInline) {
            respond(run_guarded([&] { return srv_.handler(*req); }));
        } else {
            respond(HttpResponse::later([this, req] { return srv_.handler(*req); }));
        }
    }

    void respond(HttpResponse r) {
        if (r.deferred) {
            stream_.expires_never();
            auto work = std::move(r.deferred);
            asio::post(srv_.blocking, [self = shared_from_this(), work = std::move(work),
                                       guard = asio::make_work_guard(srv_.io)] {
                HttpResponse out = run_guarded(work);
                asio::post(self->stream_.get_executor(),
                           [self, out = std::move(out)]() mutable { self->respond(std::move(out)); });
            });
            return;
        }
        if (r.stream) return start_stream(std::move(r));
        // A refused body was not read: the connection cannot be reused.
        if (r.status == 413) keep_alive_ = false;
        if (!r.file && !head_) return write_text(std::move(r));
        write_head(std::move(r));
    }

    void write_text(HttpResponse r) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), 11);
        copy_headers(*res, r);
        res->keep_alive(keep_alive_);
        res->body() = std::move(r.body);
        res->content_length(res->body().size());
        message_ = res;
        stream_.expires_after(kIdleTimeout);
        http::async_write(stream_, *res,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
    }

    // The headers alone: HEAD answers, and file answers before their body.
    void write_head(HttpResponse r) {
        using Res = http::response<http::empty_body>;
        auto res = std::make_shared<Res>(static_cast<http::status>(r.status), 11);
        copy_headers(*res, r);
        res->keep_alive(keep_alive_);
        if (res->find(http::field::content_length) == res->end())
            res->content_length(r.file ? r.file->length : r.body.size());
        auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
        message_ = std::make_shared<std::pair<std::shared_ptr<Res>, decltype(sr)>>(res, sr);
        slice_ = head_ || !r.file ? FileSlice{} : std::move(*r.file);
        sent_ = 0;
        stream_.expires_after(kIdleTimeout);
        http::async_write_header(stream_, *sr, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->write_file_chunk();
        });
    }

    void write_file_chunk() {
        if (!slice_.file || sent_ >= slice_.length) {
            slice_ = {};
            return on_written({});
        }
        chunk_.resize(kFileChunk);
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, slice_.length - sent_));
        ssize_t n = ::pread(slice_.file->fd(), chunk_.data(), want, static_cast<off_t>(slice_.offset + sent_));
        // The file shrank or failed under us: the promised length cannot be kept, so the
        // client must see the answer end early rather than a padded or shifted body.
        if (n <= 0) return close();
        sent_ += static_cast<std::uint64_t>(n);
        stream_.expires_after(kIdleTimeout);
        asio::async_write(stream_, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->write_file_chunk();
                          });
    }

    void on_written(beast::error_code ec) {
        message_.reset();
        if (ec || !keep_alive_) return close();
        read();
    }

    void start_stream(HttpResponse r) {
        stream_.expires_never();
        {
            std::lock_guard lock(srv_.mu);
            ++srv_.streams;
        }
        std::thread([self = shared_from_this(), r = std::move(r)]() mutable {
            auto& socket = self->stream_.socket();
            http::response<http::empty_body> res{static_cast<http::status>(r.status), 11};
            copy_headers(res, r);
            res.chunked(true);
            http::response_serializer<http::empty_body> sr{res};
            beast::error_code ec;
            http::write_header(socket, sr, ec);
            if (!ec) {
                SocketStreamWriter writer(socket);
                r.stream(writer);
                asio::write(socket, http::make_chunk_last(), ec);
            }
            auto& srv = self->srv_;
            asio::post(self->stream_.get_executor(), [self] { self->close(); });
            std::lock_guard lock(srv.mu);
            if (--srv.streams == 0) srv.streams_done.notify_all();
        }).detach();
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
        std::lock_guard lock(srv_.mu);
        srv_.sessions.erase(this);
    }
};

void HttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) {
            // Out of descriptors and the like: wait a moment instead of spinning.
            accept_retry.expires_after(std::chrono::milliseconds(50));
            accept_retry.async_wait([this](beast::error_code) {
                if (!stopping) accept();
            });
            return;
        }
        bool full;
        {
            std::lock_guard lock(mu);
            full = sessions.size() >= kMaxConnections;
        }
        if (full) {
            beast::error_code ignore;
            socket.close(ignore);
        } else {
            std::make_shared<Session>(*this, std::move(socket))->start();
        }
        accept();
    });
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
        if (!ec) return server;
    }
    return nullptr;
}

std::uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::serve(Handler handler, BodyLimit limit, HandlerMode mode) {
    impl_->handler = std::move(handler);
    impl_->limit = std::move(limit);
    impl_->mode = mode;
    impl_->serving = true;
    impl_->accept();
    for (unsigned i = 0; i < io_thread_count(); ++i) impl_->io_threads.emplace_back([this] { impl_->io.run(); });
}

void HttpServer::stop() {
    auto& s = *impl_;
    if (s.stopping.exchange(true)) return;
    beast::error_code ec;
    asio::post(s.io, [&s] {
        beast::error_code ignore;
        s.acceptor.close(ignore);
        s.accept_retry.cancel();
    });
    if (!s.serving) s.acceptor.close(ec);
    {
        std::lock_guard lock(s.mu);
        for (auto& [raw, weak] : s.sessions)
            if (auto session = weak.lock()) session->shutdown();
    }
    // Work still queued or running (blocking handlers, streams) finishes against closed
    // sockets; the I/O threads leave once nothing is pending.
    s.guard.reset();
    s.blocking.join();
    {
        std::unique_lock lock(s.mu);
        s.streams_done.wait(lock, [&s] { return s.streams == 0; });
    }
    for (auto& t : s.io_threads) t.join();
    s.io_threads.clear();
}

}  // namespace brevonix::rpc
