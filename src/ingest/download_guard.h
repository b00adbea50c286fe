#pragma once
// Downloads of outside links for ingest, and the guard that keeps them off the user's own
// machine and private networks. A host is judged by its text and then by every address it
// resolves to; the connection is pinned to the addresses that were checked, and every
// redirect is followed here and judged the same way.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::vault {

// 250 x 1,048,576 bytes: largest body accepted, as declared length and as bytes read.
inline constexpr std::uint64_t kMaxDownloadBytes = 262'144'000;
inline constexpr std::chrono::milliseconds kDownloadTimeLimit{45'000};
inline constexpr int kMaxDownloadRedirects = 4;

inline constexpr std::string_view kBlockedDownloadMessage = "Blocked internal/loopback download_url";

// True when the host (a name, a dotted IPv4 address, or an IPv6 address in brackets, as a
// URL parser gives it) must not be fetched: "localhost" and names under ".localhost" or
// ".local", addresses that are internal (is_internal_address), and IPv4 addresses written
// in any other numeric form ("2130706433", "0x7f.1", "127.1").
bool is_disallowed_download_host(std::string_view host);

// True for numeric addresses that reach this machine or a private network, or no one host:
// unspecified, loopback, private, shared (carrier-grade NAT), link-local, benchmarking,
// multicast, reserved and broadcast IPv4; unspecified, loopback, unique-local, link-local,
// site-local and multicast IPv6, IPv4-mapped and IPv4-compatible IPv6, and IPv6 forms that
// embed an internal IPv4 address (NAT64, 6to4). Text that is no address counts as internal.
bool is_internal_address(std::string_view address);

struct DownloadOptions {
    std::chrono::milliseconds time_limit = kDownloadTimeLimit;  // whole download, redirects included
    std::uint64_t max_bytes = kMaxDownloadBytes;
    // Numeric addresses of a host name; the system resolver when empty. An empty answer
    // means the name does not resolve.
    std::function<std::vector<std::string>(const std::string& host)> resolve;
    // Where a connection to a checked address really goes. Left empty by the program; tests
    // route a public-looking address to their loopback server with it.
    std::function<std::string(const std::string& checked_address)> route;
};

struct DownloadedAsset {
    std::string bytes;
    // The final response's Content-Type when it is visible ASCII (tabs allowed).
    std::optional<std::string> content_type;
};

// One GET of an http or https link whose host already passed is_disallowed_download_host.
// The body is streamed to an unnamed temporary file and read into memory only once it is
// complete and within the limit. Throws AppError: "Blocked internal/loopback download_url"
// (a resolved address or a redirect target refused), "HTTP client init failed: {}",
// "Failed to download asset from URL: {}" (no response, too many redirects, time limit
// before the response), "Download returned HTTP {} {}", "Remote asset exceeds 250MB safety
// limit" (declared or read), "Failed reading asset bytes: {}".
DownloadedAsset download_asset(const std::string& url, const DownloadOptions& options = {});

}  // namespace brevonix::vault
