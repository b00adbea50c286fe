#pragma once
// A small HTTP/1.1 server for the loopback interfaces: one thread per connection with
// keep-alive, body limits decided per request target, and long-lived streamed answers
// (server-sent events). Beast stays inside the source file.
#include <atomic>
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
};

// Writes the chunks of a streamed answer; false once the client has gone away.
class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    virtual bool write(const std::string& chunk) = 0;
};

struct HttpResponse {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the headers are sent and this runs on the connection's thread, writing
    // until it returns; the connection then closes.
    std::function<void(StreamWriter&)> stream;

    static HttpResponse text(unsigned status, std::string body);
    static HttpResponse json(unsigned status, std::string body);
    HttpResponse& with_header(std::string name, std::string value);
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;
// The largest body accepted for a request line; larger bodies get 413 and the connection closes.
using BodyLimit = std::function<std::uint64_t(const std::string& method, const std::string& target)>;

class HttpServer {
public:
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1 on the first port of `ports` that is free (0 asks the system for one).
    // None when no port could be bound.
    static std::unique_ptr<HttpServer> bind_loopback(const std::vector<std::uint16_t>& ports);

    std::uint16_t port() const;
    // Starts the accept loop on its own thread; each connection gets a thread of its own.
    void serve(Handler handler, BodyLimit limit);
    // Stops accepting and closes every connection (tests and orderly exit).
    void stop();

private:
    HttpServer();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brevonix::rpc
