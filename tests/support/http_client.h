#pragma once
// Minimal HTTP/1.1 clients for tests against the loopback servers. They are compiled once, in
// http_client.cpp, so that the tests using them do not each compile the HTTP library.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brevonix::testing {

struct HttpReply {
    unsigned status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A well-formed request with a Host header and the given headers.
HttpReply http_request(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::map<std::string, std::string>& headers = {}, const std::string& body = {});

// Sends the request line, the given header lines as they are (no Host unless given) and the
// body; a Content-Length is added for a body and for every POST. `send_body` false leaves the
// announced body unsent. The answer's body is read whole (none for HEAD).
HttpReply raw_request(std::uint16_t port, const std::string& method, const std::string& target,
                      const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body = {},
                      bool send_body = true);

// Sends the request line and the given header lines as they are, then a body of `body_size`
// bytes made chunk by chunk from `byte` (never held whole), announced with Content-Length.
// Sending stops as soon as the server answers or closes, as browsers do; the answer is read
// whole. Status 0 when the connection ended without an answer.
HttpReply streamed_request(std::uint16_t port, const std::string& method, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::uint64_t body_size,
                           char byte = 'x');

// One connection kept open: requests go out in turn and answers are read one by one, or a
// stream is read until a text arrives.
class HttpConnection {
public:
    explicit HttpConnection(std::uint16_t port);
    ~HttpConnection();
    // Sends a request without a body, with exactly the given header lines.
    void send(const std::string& method, const std::string& target,
              const std::vector<std::pair<std::string, std::string>>& headers);
    // Reads the next whole answer.
    HttpReply read_reply();
    // Sends bytes exactly as given.
    void send_raw(const std::string& bytes);
    // Reads until `text` has arrived and returns everything read so far (headers included).
    std::string read_until(const std::string& text);

private:
    struct Socket;
    std::unique_ptr<Socket> socket_;
};

}  // namespace brevonix::testing
