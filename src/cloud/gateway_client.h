#pragma once
// The client behind every request to the generation gateway and to an own-key image endpoint,
// and the session's values of the gateway's "Cookie" header.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cloud/gateway_config.h"
#include "common/http_client.h"

namespace brevonix::cloud_compute {

inline constexpr std::string_view kGatewayUserAgent = "BrevonixDesktop/5.1";
// JSON answers of the gateway and of an endpoint (a base64 image included) are read this far;
// downloaded outputs, which may be videos, as far as an outside download may go.
inline constexpr std::uint64_t kMaxGatewayAnswerBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxGatewayOutputBytes = 250ull << 20;
inline constexpr int kMaxGatewayRedirects = 4;

// One operation's client: the user agent, a total time limit per request, TLS verified, the
// environment's proxies, redirects followed (a hop to another origin drops the credentials).
class GatewayClient {
public:
    explicit GatewayClient(std::chrono::seconds time_limit, std::string user_agent = std::string(kGatewayUserAgent),
                           const std::atomic<bool>* cancel = nullptr)
        : time_limit_(time_limit), user_agent_(std::move(user_agent)), cancel_(cancel) {}

    // A request with this client's time limit, its user agent, its cancel flag (a request ends
    // soon after it is raised: the studio's exit does not wait on the network) and an answer cap
    // of kMaxGatewayAnswerBytes; the caller adds headers and body.
    http_client::Request request(std::string method, std::string url) const;
    // Follows redirects; a hop to another origin goes without "Cookie", "Authorization" and
    // "Origin". Throws http_client::HttpFailure when no answer came.
    http_client::Response send(http_client::Request request) const;

    std::chrono::seconds time_limit() const { return time_limit_; }

private:
    std::chrono::seconds time_limit_;
    std::string user_agent_;
    const std::atomic<bool>* cancel_ = nullptr;
    http_client::Client client_;
};

// A client for one operation. The transfer library starts with the first request, so a library
// that cannot start shows as that request's failure (kSetup), worded by the caller.
GatewayClient build_http_client(std::uint64_t time_limit_seconds, const std::atomic<bool>* cancel = nullptr);

// The "Cookie" header values of the stored session, in the order callers try them: the
// percent-encoded token under the cookie name, the raw token when that differs, and the
// encoded token under the name without its "__Secure-" prefix. Empty without a session.
std::vector<std::string> kavrino_auth_cookie_variants(const ComputeGatewayConfig& config);

// An answer body as text for a message: at most `max_bytes`, cut on a character boundary,
// invalid UTF-8 replaced.
std::string body_excerpt(const std::string& body, std::size_t max_bytes);

// A header value kept as received when it is visible ASCII (tabs and spaces allowed).
bool is_printable_header_value(std::string_view value);

}  // namespace brevonix::cloud_compute
