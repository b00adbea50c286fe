#pragma once
// A small HTTP/1.1 server for the loopback interfaces on Asio: a few I/O threads serve every
// connection asynchronously with keep-alive, a separate blocking pool runs handlers that touch
// disks, databases and child processes, file answers are streamed from disk in chunks,
// long-lived answers (server-sent events) get a thread of their own, and an answer may take the
// connection over as a WebSocket served on its I/O loop. Beast stays inside the source file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::rpc {

// Header names are kept in lower case.
using HeaderMap = std::map<std::string, std::string>;

// A request body that was written to a file instead of memory. The file is removed when the
// last request holding it is gone, whatever the answer was.
struct BodyFile {
    std::filesystem::path path;
    std::uint64_t size = 0;

    BodyFile(std::filesystem::path p, std::uint64_t n) : path(std::move(p)), size(n) {}
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
};

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query as sent
    HeaderMap headers;
    std::string body;    // empty when the body went to `body_file`
    std::shared_ptr<const BodyFile> body_file;

    std::string header(const std::string& lower_name) const;
    bool has_header(const std::string& lower_name) const;
    // The body's length, wherever it is kept.
    std::uint64_t body_size() const { return body_file ? body_file->size : body.size(); }
};

// Writes the chunks of a streamed answer; false once the client has gone away.
class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    virtual bool write(const std::string& chunk) = 0;
};

// An open file, closed when the last answer that reads it is gone.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A window of a file sent as the body; read from disk chunk by chunk while it is written.
struct FileSlice {
    std::shared_ptr<OpenFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The server's end of one WebSocket connection. Every method may be called from any thread,
// also after the connection (or the whole server) has gone: the peer then does nothing.
class WebSocketPeer {
public:
    virtual ~WebSocketPeer() = default;
    // Queues a text message. Messages go out whole, in the order they were queued. False, and
    // the message dropped, once the connection has closed.
    virtual bool send(std::string text) = 0;
    virtual bool is_open() const = 0;
    // Ends the connection; what is still queued is dropped.
    virtual void close() = 0;
};

// What a connection that became a WebSocket does. Both run where the server runs handlers
// (HandlerMode), never at once for one connection before `on_open` has returned.
struct WebSocketHandlers {
    // Once the handshake is written, before any message is read.
    std::function<void(const std::shared_ptr<WebSocketPeer>&)> on_open;
    // Each message the client sends (text or binary, as bytes). In the blocking mode a few
    // messages of one connection may be handled at once; reading waits while that many are.
    std::function<void(const std::shared_ptr<WebSocketPeer>&, std::string message)> on_message;
    // A larger message closes the connection ("message too big").
    std::uint64_t max_message = 1024 * 1024;
};

// A window of bytes shared with a cache, sent as the body without a copy.
struct SharedBody {
    std::shared_ptr<const std::string> bytes;
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct HttpResponse {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is this window of a file instead of `body`.
    std::optional<FileSlice> file;
    // When set, the body is this window of shared bytes instead of `body`.
    std::optional<SharedBody> shared;
    // When set, the headers are sent and this runs on a thread of its own, writing until it
    // returns; the connection then closes.
    std::function<void(StreamWriter&)> stream;
    // When set, this runs on the blocking pool and its result is the answer (it may itself be
    // deferred again). Everything else in this answer is ignored.
    std::function<HttpResponse()> deferred;
    // When set, the connection becomes a WebSocket served by these handlers; the answer's
    // headers join the handshake's. A request that is no WebSocket upgrade gets 400 instead,
    // with the same headers.
    std::shared_ptr<const WebSocketHandlers> websocket;

    static HttpResponse text(unsigned status, std::string body);
    static HttpResponse json(unsigned status, std::string body);
    static HttpResponse empty(unsigned status);
    static HttpResponse later(std::function<HttpResponse()> work);
    static HttpResponse upgrade(WebSocketHandlers handlers);
    HttpResponse& with_header(std::string name, std::string value);
    // The value of a header already set (names compared without regard to case), or "".
    std::string header(std::string_view name) const;
};

// The status line and headers of a complete HTTP/1.1 answer, byte for byte as the server's
// general writer puts them: the answer's headers in order, "Connection: close" when the
// connection ends after it, and the body's Content-Length unless the answer sets one. False,
// with `out` unspecified, for an answer that the general writer must take: one with its own
// Connection or Transfer-Encoding header, or a header holding a line break or a NUL.
bool format_answer_head(const HttpResponse& r, bool keep_alive, std::uint64_t body_length, std::string& out);

// HEAD requests get the answer's status and headers without a body; Content-Length stays
// that of the body the GET would carry unless the answer sets it itself.

using Handler = std::function<HttpResponse(const HttpRequest&)>;
// The largest body accepted for a request line; larger bodies get 413 and the connection closes.
using BodyLimit = std::function<std::uint64_t(const std::string& method, const std::string& target)>;

inline constexpr const char* kBodyTooLarge = "Failed to buffer the request body: length limit exceeded";

// How the server takes a request's body, decided from its head alone (`body` still empty)
// before any byte of the body is read.
struct BodyIntake {
    // When set, this is the answer: the body is never read or stored and the connection closes.
    std::optional<HttpResponse> answer;
    // The head carries valid credentials. Bodies of other callers are kept in memory only
    // within the server's shared budget for them (ServerLimits).
    bool authenticated = false;
    // When not empty, the body is written to a new file in this folder (made when missing)
    // and handed to the handler as `body_file` instead of `body`.
    std::filesystem::path spool_dir;
};
using BodyGate = std::function<BodyIntake(const HttpRequest& head)>;

struct ServerLimits {
    // The bytes of bodies of callers without credentials that may be in memory at once,
    // across all connections. A body that does not fit waits up to `budget_wait` for room
    // (first come, first served), then gets 503 and the connection closes.
    std::uint64_t unauthenticated_body_budget = 64ull * 1024 * 1024;
    std::chrono::milliseconds budget_wait{10'000};
    // Open connections at most; 0 derives it from the process's open-file limit. At the cap,
    // a new connection closes the connection that has waited longest for a request.
    std::size_t max_connections = 0;
};

enum class HandlerMode {
    kBlocking,  // the handler may block: it always runs on the blocking pool
    kInline,    // the handler is quick and runs on the I/O thread; slow work goes in `deferred`
};

class HttpServer {
public:
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1 on the first port of `ports` that is free (0 asks the system for one).
    // None when no port could be bound.
    static std::unique_ptr<HttpServer> bind_loopback(const std::vector<std::uint16_t>& ports);

    std::uint16_t port() const;
    // Before serve(): the budget of bodies and the connection cap.
    void set_limits(const ServerLimits& limits);
    // Starts serving on the server's own I/O threads and blocking pool. Without a gate every
    // body is kept in memory within the budget for callers without credentials.
    void serve(Handler handler, BodyLimit limit, HandlerMode mode = HandlerMode::kBlocking, BodyGate gate = {});
    // The connection cap in force once serving.
    std::size_t max_connections() const;
    // Stops accepting and closes every connection (tests and orderly exit).
    void stop();

    struct Impl;  // defined with the connections in the source file

private:
    HttpServer();
    std::shared_ptr<Impl> impl_;
};

}  // namespace brevonix::rpc
