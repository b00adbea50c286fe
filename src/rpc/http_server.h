#pragma once
// A small HTTP/1.1 server for the loopback interfaces on Asio: a few I/O threads serve every
// connection asynchronously with keep-alive, a separate blocking pool runs handlers that touch
// disks, databases and child processes, file answers are streamed from disk in chunks, and
// long-lived answers (server-sent events) get a thread of their own. Beast stays inside the
// source file.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::rpc {

// Header names are kept in lower case.
using HeaderMap = std::map<std::string, std::string>;

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query as sent
    HeaderMap headers;
    std::string body;

    std::string header(const std::string& lower_name) const;
    bool has_header(const std::string& lower_name) const;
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

struct HttpResponse {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is this window of a file instead of `body`.
    std::optional<FileSlice> file;
    // When set, the headers are sent and this runs on a thread of its own, writing until it
    // returns; the connection then closes.
    std::function<void(StreamWriter&)> stream;
    // When set, this runs on the blocking pool and its result is the answer (it may itself be
    // deferred again). Everything else in this answer is ignored.
    std::function<HttpResponse()> deferred;

    static HttpResponse text(unsigned status, std::string body);
    static HttpResponse json(unsigned status, std::string body);
    static HttpResponse empty(unsigned status);
    static HttpResponse later(std::function<HttpResponse()> work);
    HttpResponse& with_header(std::string name, std::string value);
    // The value of a header already set (names compared without regard to case), or "".
    std::string header(std::string_view name) const;
};

// HEAD requests get the answer's status and headers without a body; Content-Length stays
// that of the body the GET would carry unless the answer sets it itself.

using Handler = std::function<HttpResponse(const HttpRequest&)>;
// The largest body accepted for a request line; larger bodies get 413 and the connection closes.
using BodyLimit = std::function<std::uint64_t(const std::string& method, const std::string& target)>;

inline constexpr const char* kBodyTooLarge = "Failed to buffer the request body: length limit exceeded";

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
    // Starts serving on the server's own I/O threads and blocking pool.
    void serve(Handler handler, BodyLimit limit, HandlerMode mode = HandlerMode::kBlocking);
    // Stops accepting and closes every connection (tests and orderly exit).
    void stop();

    struct Impl;  // defined with the connections in the source file

private:
    HttpServer();
    std::shared_ptr<Impl> impl_;
};

}  // namespace brevonix::rpc
