#pragma once
// The one client for calls that leave this machine: every request carries a total deadline, a
// connect deadline and a cap on the body it reads, speaks only http and https, and verifies
// TLS certificates and host names (there is deliberately no way to turn that off). The body
// is collected in memory, or streamed to a descriptor or a callback with progress and a
// cancel flag. Callers that must know where a connection goes (the download guard) pin the
// addresses and judge every socket before it connects.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevonix::http_client {

inline constexpr std::uint64_t kDefaultMaxBodyBytes = 16ull << 20;

enum class ProxyUse {
    kFromEnvironment,  // http_proxy, https_proxy, all_proxy and no_proxy, as the system is set up
    kRefused,          // always direct, whatever the environment says
};

// The final response's status line and headers, before any of its body is read.
struct ResponseHead {
    int status = 0;
    // In the order they came; names lower-cased, values without surrounding white space.
    std::vector<std::pair<std::string, std::string>> headers;

    // The last value of the header, as most clients read a repeated one.
    std::optional<std::string> header(std::string_view lower_name) const;
};

struct Request {
    std::string method = "GET";  // GET, HEAD, POST, PUT, PATCH or DELETE
    // An absolute http(s) address, or a path starting with "/" that the client joins to its base.
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    std::string body;                  // sent for POST, PUT, PATCH and DELETE

    std::chrono::milliseconds total_time_limit{60'000};  // the whole exchange, body included
    std::chrono::milliseconds connect_time_limit{10'000};
    // The transfer is abandoned once it has moved fewer than `low_speed_bytes` a second for
    // `low_speed_time` on end; off while either is zero.
    std::uint64_t low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
    // Largest body read, declared (Content-Length) or counted as it arrives.
    std::uint64_t max_body_bytes = kDefaultMaxBodyBytes;
    ProxyUse proxy = ProxyUse::kFromEnvironment;
    std::string user_agent;  // no User-Agent header when empty
    // Only https, for the request and every redirect it follows.
    bool https_only = false;
    // Redirects followed by the transfer itself (0: none; a redirect answer is returned as it
    // came). Each hop keeps the request's protocols.
    int max_redirects = 0;
    // A PEM file of the certificate authorities to trust instead of the system's (tests that
    // serve TLS with a certificate of their own); empty for the system's store.
    std::string ca_file;

    // Address pinning: "host:port:address[,address]" entries the client uses instead of resolving.
    std::vector<std::string> pinned_addresses;
    // Judges the numeric address of every socket before it connects; a refusal fails the
    // request (kRefusedAddress) even when another address then answers.
    std::function<bool(const std::string& numeric_address)> allow_connect;
    // Sees the final head (interim 1xx answers are skipped); returning false ends the exchange
    // there, without reading the body, and send() returns the head with `body_read` false.
    std::function<bool(const ResponseHead&)> on_head;

    // Where the body goes: the response's `body` unless one of these is set.
    int body_fd = -1;                                  // written whole, chunk by chunk
    std::function<bool(std::string_view chunk)> on_body;  // false fails the request (kSink)
    // Bytes of body so far and the declared total when known. Called often, from the thread
    // that called send().
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
    // Checked while the exchange runs (at least once a second); once set, the request fails
    // with kCancelled.
    const std::atomic<bool>* cancel = nullptr;
};

struct Response {
    ResponseHead head;
    std::string body;  // empty when the body went to a descriptor or a callback
    std::uint64_t body_bytes = 0;
    bool body_read = true;  // false when on_head stopped the exchange
};

enum class HttpFault {
    kSetup,           // the client could not be prepared
    kRefusedAddress,  // allow_connect refused a socket
    kTimeout,         // a time limit or the low-speed abort
    kTooLarge,        // the body passed max_body_bytes
    kCancelled,
    kSink,     // the descriptor could not be written, or on_body returned false
    kTransfer  // anything else: name resolution, connection, TLS, protocol
};

class HttpFailure : public std::runtime_error {
public:
    HttpFailure(HttpFault fault, std::string detail, int status, bool head_received, int sink_errno = 0)
        : std::runtime_error(detail),
          fault_(fault),
          detail_(std::move(detail)),
          status_(status),
          head_received_(head_received),
          sink_errno_(sink_errno) {}
    HttpFault fault() const noexcept { return fault_; }
    // The transfer library's own text ("Operation timed out after 300 milliseconds ...").
    const std::string& detail() const noexcept { return detail_; }
    // The status of the last status line that arrived, 0 when none did.
    int status() const noexcept { return status_; }
    // True once the final head was complete: the failure happened while reading the body.
    bool head_received() const noexcept { return head_received_; }
    // The errno of the failed descriptor write, for kSink.
    int sink_errno() const noexcept { return sink_errno_; }

private:
    HttpFault fault_;
    std::string detail_;
    int status_;
    bool head_received_;
    int sink_errno_;
};

class Client {
public:
    // `base_url` ("https://api.example.com/v1", no final "/" needed) is joined to request paths
    // that start with "/"; tests point it at their loopback server.
    explicit Client(std::string base_url = {});

    // Performs the exchange. A status outside 2xx is no failure here: callers judge it.
    // Throws HttpFailure.
    Response send(const Request& request) const;

    // The address a request for `url` goes to.
    std::string resolve_url(const std::string& url) const;

private:
    std::string base_url_;
};

// One redirect that send_following_redirects is about to follow, from the address `from` to
// `to`: `next` is the request for `to`, already changed as the status asks (303, and 301 or 302
// after a POST, become a GET without a body). The hop may change its headers (a credential
// meant for one origin only) or return false to stop: the redirect answer itself is returned.
using RedirectHop = std::function<bool(const std::string& from, const std::string& to, Request& next)>;

// send() that follows up to `max_redirects` redirects (3xx answers with a Location header),
// each hop judged by `on_hop` when given; the time limits hold for the whole chain. One
// redirect more fails with kTransfer ("too many redirects"), as does a Location that is no
// http(s) address.
Response send_following_redirects(const Client& client, Request request, int max_redirects, const RedirectHop& on_hop = {});

// The origin of an absolute http(s) address, lower-cased: scheme, host and the port (the
// scheme's own when none is written): "https://example.com:443". Empty for anything else.
std::string origin_of(std::string_view url);

}  // namespace brevonix::http_client
