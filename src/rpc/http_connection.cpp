#include "rpc/http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/file_io.h"
#include "common/random_hex.h"
#include "rpc/body_budget.h"
#include "rpc/http_server_impl.h"

namespace brevonix::rpc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// After an answer given without reading the body, what the client still sends is read and
// dropped this long, so that closing does not reset the connection before it reads the answer.
constexpr auto kLinger = std::chrono::seconds(5);
constexpr std::size_t kLingerBuffer = 16 * 1024;
constexpr auto kBudgetPoll = std::chrono::milliseconds(10);
// A WebSocket is pinged when quiet for half this long and closed when no answer came in it.
constexpr auto kSocketIdle = std::chrono::seconds(60);
// Messages of one WebSocket handled on the blocking pool at once; reading waits beyond them,
// so that one page cannot take every thread that also serves its files.
constexpr unsigned kSocketHandlersAtOnce = 4;
// Bytes queued to a WebSocket that does not read them: beyond this the client is taken for
// gone and the connection closes.
constexpr std::size_t kSocketBacklog = 256ull * 1024 * 1024;

// A request the parser could not read: a malformed line, header or chunk (the end of the
// connection and failures of the socket are not).
bool is_malformed(const beast::error_code& ec) {
    return ec.category() == beast::error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

// The request handed to handlers, with what must live exactly as long as it.
struct HeldRequest {
    HttpRequest request;
    std::shared_ptr<BudgetLease> lease;
};

namespace {

std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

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

// The queue of messages to one WebSocket, shared with whoever answers on it from any thread.
// Only the connection's own loop writes them out; once the connection has closed, the peer
// holds nothing of it but a weak reference and drops what it is given.
class SocketPeer final : public WebSocketPeer {
public:
    explicit SocketPeer(std::weak_ptr<Session> session) : session_(std::move(session)) {}
    bool send(std::string text) override;
    bool is_open() const override {
        std::lock_guard lock(mu_);
        return open_;
    }
    void close() override;

    // On the connection's loop: the next message to write, or false (and no flush pending).
    bool next(std::string& out) {
        std::lock_guard lock(mu_);
        if (!open_ || queue_.empty()) {
            flushing_ = false;
            return false;
        }
        out = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= out.size();
        return true;
    }
    // On the connection's loop, as it closes.
    void shut() {
        std::lock_guard lock(mu_);
        open_ = false;
        queue_.clear();
        queued_ = 0;
    }

private:
    mutable std::mutex mu_;
    bool open_ = true;
    bool flushing_ = false;  // a write-out is posted or running
    std::deque<std::string> queue_;
    std::size_t queued_ = 0;
    std::weak_ptr<Session> session_;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl& srv, tcp::socket socket)
        : srv_(srv), stream_(std::move(socket)), timer_(stream_.get_executor()) {
        // Reads take what fits in the buffer's free room: a small buffer would cut large
        // bodies into tens of thousands of reads.
        buffer_.reserve(kReadBuffer);
        // Answers are written whole; waiting to coalesce their last segment only adds latency.
        beast::error_code ec;
        stream_.set_option(tcp::no_delay(true), ec);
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
        stream_.shutdown(tcp::socket::shutdown_both, ec);
    }

    // Waiting for a request head, and since when (steady-clock ticks). Set on the
    // connection's own loop without a lock; the accepting loop reads them to pick one to evict.
    std::atomic<bool> idle{false};
    std::atomic<std::int64_t> idle_since{0};

    // Closes the connection on its own strand.
    void evict() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:
    HttpServer::Impl& srv_;
    tcp::socket stream_;
    // The time-out of the step in progress. The timer is armed once and, when it fires early,
    // again for the deadline then in force: a step moves the deadline without a timer call.
    using Clock = std::chrono::steady_clock;
    asio::steady_timer timer_;
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point armed_ = Clock::time_point::max();
    std::uint64_t timer_turn_ = 0;  // tells the current wait from one replaced
    bool timer_waiting_ = false;
    beast::flat_buffer buffer_;
    // The head is read alone; the body is then read into memory or into a file.
    std::optional<http::request_parser<http::empty_body>> head_parser_;
    std::optional<http::request_parser<http::string_body>> text_parser_;
    std::optional<http::request_parser<http::file_body>> file_parser_;
    std::shared_ptr<HeldRequest> held_;
    std::shared_ptr<BodyFile> spool_;
    std::uint64_t max_body_ = 0;
    std::uint64_t ticket_ = 0;  // place in the budget's queue while waiting
    std::optional<asio::steady_timer> wait_timer_;
    bool head_ = false;
    bool keep_alive_ = false;
    bool body_unread_ = false;  // answered before the body was read
    bool closed_ = false;
    // The answer being written.
    std::shared_ptr<void> message_;
    FileSlice slice_;
    std::uint64_t sent_ = 0;
    std::vector<char> chunk_;
    std::string head_bytes_;  // the status line and headers of the answer being written
    std::string text_body_;   // and its body, when it is a text
    // The request being answered; deferred work may refer to it until its answer is written.
    std::shared_ptr<HttpRequest> request_;
    // Once the connection is a WebSocket: the stream over the same socket, its handlers and
    // peer, the message being read, the one being written, and the messages being handled.
    std::optional<websocket::stream<tcp::socket&>> ws_;
    std::shared_ptr<const WebSocketHandlers> ws_handlers_;
    std::shared_ptr<SocketPeer> peer_;
    beast::flat_buffer ws_in_;
    std::string ws_out_;
    bool ws_reading_ = false;
    bool ws_writing_ = false;
    unsigned ws_handling_ = 0;

    void expire_after(Clock::duration d) { set_deadline(Clock::now() + d); }
    void expire_never() { deadline_ = Clock::time_point::max(); }

    void set_deadline(Clock::time_point t) {
        deadline_ = t;
        if (closed_ || (timer_waiting_ && armed_ <= t)) return;  // the wait ends in time to look
        arm(t);
    }

    void arm(Clock::time_point t) {
        armed_ = t;
        timer_waiting_ = true;
        timer_.expires_at(t);  // a wait still pending ends as cancelled
        timer_.async_wait([self = shared_from_this(), turn = ++timer_turn_](beast::error_code) {
            self->on_timer(turn);
        });
    }

    void on_timer(std::uint64_t turn) {
        if (closed_ || turn != timer_turn_) return;
        timer_waiting_ = false;
        if (deadline_ == Clock::time_point::max()) return;  // armed again when a step sets one
        // The step in progress ran out of time: its operation ends cancelled and closes.
        if (Clock::now() >= deadline_) return close();
        arm(deadline_);
    }

    void set_idle(bool value) {
        if (value) idle_since.store(now_ticks(), std::memory_order_relaxed);
        idle.store(value, std::memory_order_release);
    }

    void read() {
        request_.reset();
        held_.reset();
        spool_.reset();
        text_parser_.reset();
        file_parser_.reset();
        head_parser_.emplace();
        head_parser_->header_limit(kMaxHeaderBytes);
        head_parser_->body_limit(boost::none);
        set_idle(true);
        expire_after(kIdleTimeout);
        http::async_read_header(stream_, buffer_, *head_parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        set_idle(false);
        keep_alive_ = false;
        head_ = false;
        if (ec == http::error::header_limit) return refuse(HttpResponse::text(431, "Request header fields too large"));
        if (ec && is_malformed(ec)) return refuse(HttpResponse::text(400, "Malformed request"));
        if (ec) return close();
        const auto& head = head_parser_->get();
        held_ = std::make_shared<HeldRequest>();
        HttpRequest& req = held_->request;
        req.method = std::string(head.method_string());
        req.target = std::string(head.target());
        for (const auto& field : head) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            req.headers[name] = std::string(field.value());
        }
        max_body_ = srv_.limit ? srv_.limit(req.method, req.target) : 0;
        const auto length = head_parser_->content_length();
        if (length && *length > max_body_) return refuse(HttpResponse::text(413, kBodyTooLarge));
        BodyIntake intake = srv_.gate ? srv_.gate(req) : BodyIntake{};
        if (intake.answer) return refuse(std::move(*intake.answer));
        const bool has_body = head_parser_->chunked() || (length && *length > 0);
        if (has_body && !intake.spool_dir.empty()) return spool_body(intake.spool_dir);
        if (!has_body || intake.authenticated) return read_text_body();
        // Without a length the body may be as long as the limit allows.
        const std::uint64_t need = length ? *length : max_body_;
        if (need > srv_.budget->capacity()) return refuse_busy();
        if (srv_.budget->take(need, 0)) return lease_and_read(need);
        ticket_ = srv_.budget->enqueue();
        wait_for_budget(need, std::chrono::steady_clock::now() + srv_.limits.budget_wait);
    }

    void wait_for_budget(std::uint64_t need, std::chrono::steady_clock::time_point deadline) {
        if (srv_.budget->take(need, ticket_)) {
            ticket_ = 0;
            return lease_and_read(need);
        }
        if (srv_.stopping || std::chrono::steady_clock::now() >= deadline) {
            srv_.budget->leave(std::exchange(ticket_, 0));
            return refuse_busy();
        }
        if (!wait_timer_) wait_timer_.emplace(stream_.get_executor());
        wait_timer_->expires_after(kBudgetPoll);
        wait_timer_->async_wait(
            [self = shared_from_this(), need, deadline](beast::error_code) { self->wait_for_budget(need, deadline); });
    }

    void refuse_busy() { refuse(HttpResponse::text(503, "The server is busy; try again later")); }

    void lease_and_read(std::uint64_t need) {
        held_->lease = std::make_shared<BudgetLease>(srv_.budget, need);
        read_text_body();
    }

    void read_text_body() {
        text_parser_.emplace(std::move(*head_parser_));
        head_parser_.reset();
        text_parser_->body_limit(max_body_);
        read_body_steps(*text_parser_, &Session::on_text_body);
    }

    // Reads the body as it comes: the time-out runs from the last bytes received, so a large
    // body that keeps arriving is not cut off, while a sender that stops is.
    template <class Parser>
    void read_body_steps(Parser& parser, void (Session::*done)(beast::error_code)) {
        if (parser.is_done()) {
            asio::post(stream_.get_executor(), [self = shared_from_this(), done] { ((*self).*done)({}); });
            return;
        }
        expire_after(kIdleTimeout);
        http::async_read_some(stream_, buffer_, parser,
                              [self = shared_from_this(), &parser, done](beast::error_code ec, std::size_t) {
                                  if (!ec && !parser.is_done()) return self->read_body_steps(parser, done);
                                  ((*self).*done)(ec);
                              });
    }

    void on_text_body(beast::error_code ec) {
        if (ec) return on_body_error(ec);
        auto msg = text_parser_->release();
        held_->request.body = std::move(msg.body());
        keep_alive_ = msg.keep_alive();
        dispatch();
    }

    // The body goes to a new file, readable by this user alone. It carries the atomic writer's
    // temporary prefix, so one left behind by a killed process is swept when the vault opens.
    void spool_body(const std::filesystem::path& dir) {
        std::error_code fs_ec;
        std::filesystem::create_directories(dir, fs_ec);
        auto path = dir / (".bw_tmp_request-" + generate_random_hex(12));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return refuse(HttpResponse::text(500, "Failed to store the request body"));
        spool_ = std::make_shared<BodyFile>(path, 0);
        file_parser_.emplace(std::move(*head_parser_));
        head_parser_.reset();
        beast::file file;
        file.native_handle(fd);
        beast::error_code ec;
        file_parser_->get().body().reset(std::move(file), ec);
        if (ec) return refuse(HttpResponse::text(500, "Failed to store the request body"));
        file_parser_->body_limit(max_body_);
        read_body_steps(*file_parser_, &Session::on_spooled);
    }

    void on_spooled(beast::error_code ec) {
        if (ec) return on_body_error(ec);
        auto& body = file_parser_->get().body();
        spool_->size = body.file().size(ec);
        body.close();
        if (ec) return refuse(HttpResponse::text(500, "Failed to store the request body"));
        keep_alive_ = file_parser_->get().keep_alive();
        held_->request.body_file = std::move(spool_);
        dispatch();
    }

    void on_body_error(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(HttpResponse::text(413, kBodyTooLarge));
        if (is_malformed(ec)) return refuse(HttpResponse::text(400, "Malformed request"));
        close();
    }

    void dispatch() {
        file_parser_.reset();
        text_parser_.reset();
        auto held = std::move(held_);
        auto req = std::shared_ptr<HttpRequest>(held, &held->request);
        head_ = req->method == "HEAD";
        request_ = req;
        if (srv_.mode == HandlerMode::kInline) {
            respond(run_guarded([&] { return srv_.handler(*req); }));
        } else {
            respond(HttpResponse::later([this, req] { return srv_.handler(*req); }));
        }
    }

    // An answer given before the body was read: the connection cannot be reused.
    void refuse(HttpResponse r) {
        body_unread_ = true;
        keep_alive_ = false;
        head_ = false;
        held_.reset();
        spool_.reset();
        respond(std::move(r));
    }

    void respond(HttpResponse r) {
        if (r.deferred) {
            expire_never();
            auto work = std::move(r.deferred);
            asio::post(srv_.blocking, [self = shared_from_this(), work = std::move(work),
                                       guard = asio::make_work_guard(stream_.get_executor())] {
                HttpResponse out = run_guarded(work);
                asio::post(self->stream_.get_executor(),
                           [self, out = std::move(out)]() mutable { self->respond(std::move(out)); });
            });
            return;
        }
        if (r.websocket) return start_websocket(std::move(r));
        if (r.stream) return start_stream(std::move(r));
        if (r.shared && !head_) return write_shared(std::move(r));
        if (!r.file && !head_) return write_text(std::move(r));
        if (r.file && !head_ && r.file->length <= kFileChunk) return write_small_file(std::move(r));
        write_head(std::move(r));
    }

    // A file answer that fits one chunk: read into the session's buffer and written with its
    // headers at once.
    void write_small_file(HttpResponse r) {
        using Res = http::response<http::buffer_body>;
        const FileSlice slice = std::move(*r.file);
        chunk_.resize(kFileChunk);
        const auto want = static_cast<std::size_t>(slice.length);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(slice.file->fd(), chunk_.data() + got, want - got,
                                      static_cast<off_t>(slice.offset + got));
            if (n < 0 && errno == EINTR) continue;
            // The file shrank or failed under us: nothing has been sent yet, but the answer
            // promised in the headers cannot be given, so the connection ends.
            if (n <= 0) return close();
            got += static_cast<std::size_t>(n);
        }
        if (format_answer_head(r, keep_alive_, want, head_bytes_)) return write_whole(chunk_.data(), want, nullptr);
        auto res = std::make_shared<Res>(static_cast<http::status>(r.status), 11);
        copy_headers(*res, r);
        res->keep_alive(keep_alive_);
        if (res->find(http::field::content_length) == res->end()) res->content_length(want);
        res->body().data = want ? chunk_.data() : nullptr;
        res->body().size = want;
        res->body().more = false;
        message_ = res;
        expire_after(kIdleTimeout);
        http::async_write(stream_, *res,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
    }

    // An answer whose headers `format_answer_head` put in `head_bytes_`, written with its body
    // in one gather; `keep` holds the body's bytes until the write is done.
    void write_whole(const char* data, std::size_t size, std::shared_ptr<const void> keep) {
        message_ = std::const_pointer_cast<void>(std::move(keep));
        expire_after(kIdleTimeout);
        const std::array<asio::const_buffer, 2> parts{asio::buffer(head_bytes_), asio::const_buffer(data, size)};
        asio::async_write(stream_, parts,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
    }

    // Bytes kept in memory by a cache: written with the headers at once, the message holding
    // them until the write is done.
    void write_shared(HttpResponse r) {
        using Res = http::response<http::buffer_body>;
        SharedBody body = std::move(*r.shared);
        if (body.offset > body.bytes->size() || body.length > body.bytes->size() - body.offset) return close();
        if (format_answer_head(r, keep_alive_, body.length, head_bytes_)) {
            const char* data = body.bytes->data() + body.offset;
            return write_whole(data, body.length, std::move(body.bytes));
        }
        auto res = std::make_shared<Res>(static_cast<http::status>(r.status), 11);
        copy_headers(*res, r);
        res->keep_alive(keep_alive_);
        if (res->find(http::field::content_length) == res->end()) res->content_length(body.length);
        res->body().data = body.length ? const_cast<char*>(body.bytes->data() + body.offset) : nullptr;
        res->body().size = body.length;
        res->body().more = false;
        message_ = std::make_shared<std::pair<std::shared_ptr<Res>, std::shared_ptr<const std::string>>>(
            res, std::move(body.bytes));
        expire_after(kIdleTimeout);
        http::async_write(stream_, *res,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
    }

    void write_text(HttpResponse r) {
        // The general writer sets the body's length over any the answer gave.
        const bool own_length = std::any_of(r.headers.begin(), r.headers.end(),
                                            [](const auto& h) { return beast::iequals(h.first, "content-length"); });
        if (!own_length && format_answer_head(r, keep_alive_, r.body.size(), head_bytes_)) {
            text_body_ = std::move(r.body);
            return write_whole(text_body_.data(), text_body_.size(), nullptr);
        }
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), 11);
        copy_headers(*res, r);
        res->keep_alive(keep_alive_);
        res->body() = std::move(r.body);
        res->content_length(res->body().size());
        message_ = res;
        expire_after(kIdleTimeout);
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
            res->content_length(r.file ? r.file->length : r.shared ? r.shared->length : r.body.size());
        auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
        message_ = std::make_shared<std::pair<std::shared_ptr<Res>, decltype(sr)>>(res, sr);
        slice_ = head_ || !r.file ? FileSlice{} : std::move(*r.file);
        sent_ = 0;
        expire_after(kIdleTimeout);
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
        expire_after(kIdleTimeout);
        asio::async_write(stream_, asio::buffer(chunk_.data(), static_cast<std::size_t>(n)),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->write_file_chunk();
                          });
    }

    void on_written(beast::error_code ec) {
        message_.reset();
        text_body_ = std::string();  // an idle connection holds no answer's body
        if (!ec && body_unread_) return linger();
        if (ec || !keep_alive_) return close();
        read();
    }

    // Reads and drops what the client still sends until it stops or the time is up.
    void linger() {
        beast::error_code ignore;
        stream_.shutdown(tcp::socket::shutdown_send, ignore);
        buffer_.consume(buffer_.size());
        chunk_.resize(kLingerBuffer);
        expire_after(kLinger);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || self->srv_.stopping) return self->close();
            self->drain();
        });
    }

    void start_stream(HttpResponse r) {
        expire_never();
        {
            std::lock_guard lock(srv_.mu);
            ++srv_.streams;
        }
        std::thread([self = shared_from_this(), r = std::move(r)]() mutable {
            auto& socket = self->stream_;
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

public:
    // From any thread: writes out what the peer holds, on the connection's loop.
    void post_flush() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->ws_flush(); });
    }
    void post_close() {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:
    // The handshake answers the request the handler saw; the handler's headers join it.
    void start_websocket(HttpResponse r) {
        http::request<http::empty_body> upgrade;
        if (request_) {
            upgrade.method_string(request_->method);
            upgrade.target(request_->target);
            for (const auto& [name, value] : request_->headers) upgrade.insert(name, value);
        }
        upgrade.version(11);
        if (!request_ || head_ || !websocket::is_upgrade(upgrade)) {
            keep_alive_ = false;
            HttpResponse refused = HttpResponse::text(400, "Expected a WebSocket upgrade");
            refused.headers.insert(refused.headers.end(), r.headers.begin(), r.headers.end());
            return write_text(std::move(refused));
        }
        expire_never();
        ws_handlers_ = std::move(r.websocket);
        ws_.emplace(stream_);
        ws_->read_message_max(ws_handlers_->max_message);
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = kSocketIdle;
        timeouts.keep_alive_pings = true;
        ws_->set_option(timeouts);
        ws_->set_option(websocket::stream_base::decorator(
            [headers = std::move(r.headers)](websocket::response_type& res) {
                for (const auto& [name, value] : headers) res.insert(name, value);
            }));
        auto held = std::make_shared<http::request<http::empty_body>>(std::move(upgrade));
        ws_->async_accept(*held, [self = shared_from_this(), held](beast::error_code ec) {
            if (ec || self->closed_) return self->close();
            self->peer_ = std::make_shared<SocketPeer>(self->weak_from_this());
            self->ws_handle([self] {
                if (self->ws_handlers_->on_open) self->ws_handlers_->on_open(self->peer_);
            }, true);
        });
    }

    // Runs `work` where handlers run; a handler that throws ends the connection. After
    // `on_open` (`first`) the reading starts.
    void ws_handle(std::function<void()> work, bool first) {
        const auto guarded = [self = shared_from_this(), work = std::move(work)] {
            try {
                if (!self->srv_.stopping) work();
            } catch (...) {
                self->peer_->close();
            }
        };
        ++ws_handling_;
        if (srv_.mode == HandlerMode::kInline) {
            guarded();
            return ws_handled();
        }
        asio::post(srv_.blocking, [self = shared_from_this(), guarded,
                                   guard = asio::make_work_guard(stream_.get_executor())] {
            guarded();
            asio::post(self->stream_.get_executor(), [self] { self->ws_handled(); });
        });
        if (!first) ws_read();
    }

    void ws_handled() {
        --ws_handling_;
        ws_read();
    }

    void ws_read() {
        if (closed_ || ws_reading_ || ws_handling_ >= kSocketHandlersAtOnce) return;
        ws_reading_ = true;
        ws_->async_read(ws_in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->ws_reading_ = false;
            if (ec || self->closed_) return self->close();
            std::string message = beast::buffers_to_string(self->ws_in_.data());
            self->ws_in_.consume(self->ws_in_.size());
            self->ws_handle([self, message = std::move(message)]() mutable {
                if (self->ws_handlers_->on_message) self->ws_handlers_->on_message(self->peer_, std::move(message));
            }, false);
        });
    }

    void ws_flush() {
        if (closed_ || ws_writing_ || !peer_ || !peer_->next(ws_out_)) return;
        ws_writing_ = true;
        ws_->text(true);
        ws_->async_write(asio::buffer(ws_out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->ws_writing_ = false;
            self->ws_out_ = std::string();
            if (ec) return self->close();
            self->ws_flush();
        });
    }

    void close() {
        if (std::exchange(closed_, true)) return;
        if (peer_) peer_->shut();
        if (ticket_ != 0) srv_.budget->leave(std::exchange(ticket_, 0));
        if (wait_timer_) wait_timer_->cancel();
        ++timer_turn_;
        timer_.cancel();
        held_.reset();
        spool_.reset();
        beast::error_code ec;
        stream_.shutdown(tcp::socket::shutdown_both, ec);
        stream_.close(ec);
        std::lock_guard lock(srv_.mu);
        srv_.sessions.erase(this);
    }
};

// The loop is reached under the lock: until `shut` (which takes it) has run, the connection is
// open and its loop runs, so neither the post nor the reference dropped here can outlive it.
bool SocketPeer::send(std::string text) {
    std::lock_guard lock(mu_);
    if (!open_) return false;
    if (queued_ + text.size() > kSocketBacklog) {
        open_ = false;
        queue_.clear();
        if (auto session = session_.lock()) session->post_close();
        return false;
    }
    queued_ += text.size();
    queue_.push_back(std::move(text));
    if (!std::exchange(flushing_, true))
        if (auto session = session_.lock()) session->post_flush();
    return true;
}

void SocketPeer::close() {
    std::lock_guard lock(mu_);
    if (!std::exchange(open_, false)) return;
    queue_.clear();
    if (auto session = session_.lock()) session->post_close();
}

void start_session(HttpServer::Impl& srv, tcp::socket socket) {
    std::make_shared<Session>(srv, std::move(socket))->start();
}

std::optional<std::int64_t> idle_since(const Session& session) {
    if (!session.idle.load(std::memory_order_acquire)) return std::nullopt;
    return session.idle_since.load(std::memory_order_relaxed);
}

bool take_idle(Session& session) {
    bool expected = true;
    return session.idle.compare_exchange_strong(expected, false);
}

void evict_session(Session& session) { session.evict(); }

void shutdown_session(Session& session) { session.shutdown(); }

}  // namespace brevonix::rpc
