#pragma once
// Downloads of outside links for ingest, and the guard that keeps them off the user's own
// machine and private networks. A host is judged by its text and then by every address it
// resolves to; the connection is pinned to the addresses that were checked, and every
// redirect is followed here and judged the same way.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::vault {

// 250 x 1,048,576 bytes: largest body accepted, as declared length and as bytes read.
inline constexpr std::uint64_t kMaxDownloadBytes = 262'144'000;
inline constexpr std::chrono::milliseconds kDownloadTimeLimit{45'000};
inline constexpr int kMaxDownloadRedirects = 4;

inline constexpr std::string_view kBlockedDownloadMessage = "Blocked internal/loopback download_url";

// How the guard judges a host by its text alone.
enum class HostVerdict {
    kAllowed,
    kLocalName,        // "localhost" (also with a final dot), names under ".localhost" or ".local"
    kInternalAddress,  // an internal address literal, or an IPv4 address in another numeric form
    kMalformed,        // empty, or characters no host name has
};

// The host as a URL parser gives it: a name, a dotted IPv4 address, or an IPv6 address in
// brackets. IPv4 addresses written in any other numeric form ("2130706433", "0x7f.1",
// "127.1") count as internal: no name check sees where they lead.
HostVerdict judge_download_host(std::string_view host);

// True when the host must not be fetched (judge_download_host is not kAllowed).
bool is_disallowed_download_host(std::string_view host);

// True for numeric addresses that reach this machine or a private network, or no one host:
// unspecified, loopback, private, shared (carrier-grade NAT), link-local, benchmarking,
// multicast, reserved and broadcast IPv4; unspecified, loopback, unique-local, link-local,
// site-local and multicast IPv6, IPv4-mapped and IPv4-compatible IPv6, and IPv6 forms that
// embed an internal IPv4 address (NAT64, 6to4). Text that is no address counts as internal.
bool is_internal_address(std::string_view address);

// The numeric addresses the system resolver gives for a host name, without duplicates;
// empty when the name does not resolve.
std::vector<std::string> resolve_host_addresses(const std::string& host);

// How host names are resolved and where checked addresses lead.
struct AddressHooks {
    // Numeric addresses of a host name; the system resolver when empty. An empty answer
    // means the name does not resolve.
    std::function<std::vector<std::string>(const std::string& host)> resolve;
    // Where a connection to a checked address really goes. Left empty by the program; tests
    // route a public-looking address to their loopback server with it.
    std::function<std::string(const std::string& checked_address)> route;
};

struct DownloadOptions : AddressHooks {
    std::chrono::milliseconds time_limit = kDownloadTimeLimit;  // whole download, redirects included
    std::uint64_t max_bytes = kMaxDownloadBytes;
    int max_redirects = kMaxDownloadRedirects;  // one more fails the download
    std::string user_agent;                     // no User-Agent header when empty
};

struct DownloadedAsset {
    std::string bytes;
    // The final response's Content-Type when it is visible ASCII (tabs allowed).
    std::optional<std::string> content_type;
};

// Why a guarded download failed, for callers that word the failure themselves.
enum class DownloadFault {
    kBlockedName,      // a redirect to a local name
    kBlockedAddress,   // a redirect to an internal address literal
    kBlockedResolved,  // a name resolved to an internal address, or a connection to an unchecked one
    kClientInit,
    kRequest,          // no response: connection, TLS, time limit, redirect limit, bad redirect
    kStatus,           // a final status outside 2xx; the detail is the status and its reason phrase
    kTooLarge,         // declared or read length over the limit
    kRead,             // the body could not be read or kept
};

class DownloadFailure : public std::runtime_error {
public:
    DownloadFailure(DownloadFault fault, std::string detail)
        : std::runtime_error(detail), fault_(fault), detail_(std::move(detail)) {}
    DownloadFault fault() const noexcept { return fault_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    DownloadFault fault_;
    std::string detail_;
};

// The guarded GET behind download_asset, with its failures classified. Throws DownloadFailure.
DownloadedAsset fetch_guarded(const std::string& url, const DownloadOptions& options);

// One GET of an http or https link whose host already passed is_disallowed_download_host.
// The body is streamed to an unnamed temporary file and read into memory only once it is
// complete and within the limit. Throws AppError: "Blocked internal/loopback download_url"
// (a resolved address or a redirect target refused), "HTTP client init failed: {}",
// "Failed to download asset from URL: {}" (no response, too many redirects, time limit
// before the response), "Download returned HTTP {} {}", "Remote asset exceeds 250MB safety
// limit" (declared or read), "Failed reading asset bytes: {}".
DownloadedAsset download_asset(const std::string& url, const DownloadOptions& options = {});

}  // namespace brevonix::vault
