/*
 * Downloads an http or https link into memory while refusing hosts that lead to this machine or a
 * private network. Each round of the loop in fetch_guarded parses the current URL, lets target_of
 * judge the host text, resolves names and checks every address before the request is built. The
 * request is pinned to those checked addresses, judge_head decides from the response head whether
 * the body is wanted, and TempBody holds the bytes until they are complete. A redirect replaces
 * the current URL and starts the round again, so no hop skips a check, and one deadline covers all
 * rounds. Failures travel as DownloadFailure, which download_asset turns into the user-facing
 * AppError texts.
 */
#include "ingest/download_guard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/http/status.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "common/errors.h"
#include "common/http_client.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::vault {

namespace {

namespace urls = boost::urls;

// `a` and `net` are in host byte order and `net` has its host bits clear, otherwise the comparison
// could not match. `bits` must be 1 to 32, because shifting a 32-bit value by 32 is undefined.
bool in_v4_net(std::uint32_t a, std::uint32_t net, int bits) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - bits);
    return (a & mask) == net;
}

bool v4_internal(std::uint32_t a) {
    return in_v4_net(a, 0x00000000, 8)      // "this network", 0.0.0.0 included
           || in_v4_net(a, 0x0A000000, 8)   // 10/8
           || in_v4_net(a, 0x64400000, 10)  // 100.64/10 shared address space
           || in_v4_net(a, 0x7F000000, 8)   // loopback
           || in_v4_net(a, 0xA9FE0000, 16)  // link-local
           || in_v4_net(a, 0xAC100000, 12)  // 172.16/12
           || in_v4_net(a, 0xC0000000, 24)  // IETF protocol assignments
           || in_v4_net(a, 0xC0A80000, 16)  // 192.168/16
           || in_v4_net(a, 0xC6120000, 15)  // benchmarking
           || in_v4_net(a, 0xE0000000, 4)   // multicast
           || in_v4_net(a, 0xF0000000, 4);  // reserved, broadcast
}

// Reads four network-order bytes whatever the machine's own byte order. The casts to an unsigned
// type come before the shifts because a byte of 0x80 or more shifted by 24 as a plain int would
// reach the sign bit.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool v6_internal(const in6_addr& addr) {
    const std::uint8_t* b = addr.s6_addr;
    // Tests the half-open byte range [from, to), so zero(0, 12) covers the first 96 bits.
    auto zero = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (b[i] != 0) return false;
        return true;
    };
    if (zero(0, 12)) return true;                                         // ::, ::1, IPv4-compatible
    // Mapped addresses are refused whatever IPv4 address they carry, public ones included.
    if (zero(0, 10) && b[10] == 0xff && b[11] == 0xff) return true;       // IPv4-mapped
    if ((b[0] & 0xfe) == 0xfc) return true;                               // unique-local fc00::/7
    // Testing just the top bit of the second byte takes in fe80 through feff, which spans both
    // ranges at once.
    if (b[0] == 0xfe && (b[1] & 0x80) == 0x80) return true;               // link-local and site-local
    if (b[0] == 0xff) return true;                                        // multicast
    if (b[0] == 0x01 && b[1] == 0x00 && zero(2, 8)) return true;          // discard-only 100::/64
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zero(4, 12))
        return v4_internal(be32(b + 12));                                 // NAT64 64:ff9b::/96
    if (b[0] == 0x20 && b[1] == 0x02) return v4_internal(be32(b + 2));    // 6to4 2002::/16
    return false;
}

// Changes A to Z alone and ignores the locale, so bytes of non-ASCII names pass through untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Accepts lower-case letters only, so the text must have gone through ascii_lower before. Bytes
// from 0x80 up are let through for names written in UTF-8.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

[[noreturn]] void fail(DownloadFault fault, std::string detail) { throw DownloadFailure(fault, std::move(detail)); }

[[noreturn]] void fail_download(std::string_view detail) { fail(DownloadFault::kRequest, std::string(detail)); }

}  // namespace

std::vector<std::string> resolve_host_addresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
    // Frees the list on every way out, also when building the strings throws.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, &::freeaddrinfo);
    std::vector<std::string> out;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        char buf[INET6_ADDRSTRLEN] = {};
        const void* src = nullptr;
        if (ai->ai_family == AF_INET)
            src = &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr;
        else if (ai->ai_family == AF_INET6)
            src = &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr;
        // Entries of another address family leave `src` null and are skipped.
        if (!src || !::inet_ntop(ai->ai_family, src, buf, sizeof buf)) continue;
        std::string text(buf);
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    }
    return out;
}

namespace {

// One request's target as the guard and the connection see it.
struct Target {
    std::string fetch_url;  // what the client is given: the host lower-cased, nothing else changed
    std::string host;       // for the client's address pinning (IPv6 in brackets)
    std::uint16_t port = 0;
    std::vector<std::string> literal;  // the address when the host is written as one
};

// Refuses a scheme other than http(s), a missing host and a host the guard refuses. The
// first link was checked with the user-facing messages already; redirect targets fail here.
Target target_of(const urls::url_view& u) {
    // Schemes are case-insensitive, so "HTTPS" has to compare equal to "https" here and in the
    // default port choice below.
    const std::string scheme = ascii_lower(u.scheme());
    if (scheme != "http" && scheme != "https") fail_download(fmt::format("redirect to unsupported scheme {}", scheme));
    if (!u.has_authority() || u.host_type() == urls::host_type::none || u.encoded_host().empty())
        fail_download("redirect without host");
    Target t;
    urls::url fetch(u);
    std::string guard_text;
    switch (u.host_type()) {
        case urls::host_type::ipv4:
            // The address is written back from its parsed value, so the text that is judged and
            // pinned is the library's canonical form and not the link's own spelling.
            t.literal.push_back(u.host_ipv4_address().to_string());
            guard_text = t.literal.back();
            t.host = guard_text;
            break;
        case urls::host_type::ipv6:
            t.literal.push_back(u.host_ipv6_address().to_string());
            guard_text = "[" + t.literal.back() + "]";
            t.host = guard_text;
            break;
        case urls::host_type::name:
            // host() answers the percent-decoded name, so "%6Cocalhost" is judged as "localhost".
            guard_text = ascii_lower(u.host());
            t.host = guard_text;
            break;
        default:
            fail(DownloadFault::kBlockedAddress, "unsupported host form");
    }
    switch (judge_download_host(guard_text)) {
        case HostVerdict::kAllowed: break;
        case HostVerdict::kLocalName: fail(DownloadFault::kBlockedName, guard_text);
        default: fail(DownloadFault::kBlockedAddress, guard_text);
    }
    // Keeps the host in the URL identical to the one in the pinned entry, which is built from
    // t.host.
    if (u.host_type() == urls::host_type::name) fetch.set_encoded_host(t.host);
    fetch.remove_fragment();
    t.fetch_url = std::string(fetch.buffer());
    t.port = u.has_port() ? u.port_number() : (scheme == "https" ? 443 : 80);
    // port_number() answers 0 for a number beyond 65535, so a port such as 70000 is refused here
    // together with a written 0.
    if (t.port == 0) fail_download("invalid port");
    return t;
}

// Why judge_head turned a response down; kNone means it did not.
enum class Stop { kNone, kRedirect, kStatus, kTooLarge };

// What the guard learnt from the final head of one request.
struct Exchange {
    // One object serves one request, so a Location or status from an earlier hop cannot leak into
    // the next. max_bytes must be set before the request is sent, because judge_head compares
    // against it.
    std::uint64_t max_bytes = 0;
    int status = 0;
    // Set only once a 2xx head is accepted; later it tells a failure while reading the body from
    // one before any usable response.
    bool headers_done = false;
    std::optional<std::string> location;
    std::optional<std::string> content_type;
    std::optional<std::uint64_t> content_length;
    Stop stop = Stop::kNone;
};

bool visible_ascii(std::string_view v) {
    for (char c : v) {
        const auto u = static_cast<unsigned char>(c);
        if (!(c == '\t' || (u >= 0x20 && u < 0x7f))) return false;
    }
    return true;
}

// Other 3xx codes, such as 304, are not followed and end as a status failure.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Reads the head the way the guard judges it: a repeated header counts by its last usable value.
bool judge_head(Exchange& x, const http_client::ResponseHead& head) {
    x.status = head.status;
    for (const auto& [name, value] : head.headers) {
        if (name == "location") {
            x.location = value;
        } else if (name == "content-type") {
            // An unusable value is skipped and leaves an earlier usable one in place.
            if (visible_ascii(value)) x.content_type = value;
        } else if (name == "content-length") {
            std::uint64_t len = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), len);
            // The whole value must be a number that fits 64 bits. "12abc" or an overflowing length
            // is ignored, and the limit then rests on the request's max_body_bytes.
            if (ec == std::errc() && end == value.data() + value.size()) x.content_length = len;
        }
    }
    // Has to come before the 2xx test, which would report every redirect as a bad status. A
    // redirect status without a Location falls through to that test on purpose of the condition.
    if (is_redirect(x.status) && x.location) {
        x.stop = Stop::kRedirect;
        return false;
    }
    if (x.status < 200 || x.status > 299) {
        x.stop = Stop::kStatus;
        return false;
    }
    // A declared length equal to the limit passes; one byte more stops the request before its body
    // is read.
    if (x.content_length && *x.content_length > x.max_bytes) {
        x.stop = Stop::kTooLarge;
        return false;
    }
    x.headers_done = true;
    return true;
}

// Owns the descriptor of a temporary file that has no name in the file system, so its space is
// released when the descriptor closes, even if the process dies.
class TempBody {
public:
    TempBody() {
        const std::string dir = std::filesystem::temp_directory_path().string();
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Not every file system supports O_TMPFILE. The fallback creates a named file and unlinks
        // it at once; mkostemp writes the chosen name into `tmpl`, which therefore must be a
        // mutable string.
        if (fd_ < 0) {
            std::string tmpl = dir + "/brevonix-download-XXXXXX";
            fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
            if (fd_ >= 0) ::unlink(tmpl.c_str());
        }
        if (fd_ < 0) fail(DownloadFault::kRead, os_error_text(errno));
    }
    ~TempBody() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    TempBody(const TempBody&) = delete;
    TempBody& operator=(const TempBody&) = delete;
    int fd() const { return fd_; }

    // Call it after the transfer is complete, with the byte count the client reported. Reading by
    // explicit offset makes it independent of the file position that writing left behind.
    std::string read_all(std::uint64_t size) const {
        std::string out(size, '\0');
        std::size_t done = 0;
        while (done < size) {
            ssize_t r = ::pread(fd_, out.data() + done, size - done, static_cast<off_t>(done));
            if (r < 0 && errno == EINTR) continue;
            // A zero result means the file is shorter than `size`; failing here avoids returning a
            // body padded with zero bytes.
            if (r <= 0) fail(DownloadFault::kRead, r < 0 ? os_error_text(errno) : std::string("unexpected end of body"));
            done += static_cast<std::size_t>(r);
        }
        return out;
    }

private:
    int fd_ = -1;
};

// Gives "404 Not Found" for 404 and "444 <unknown status code>" for 444.
std::string status_text(int status) {
    namespace http = boost::beast::http;
    const auto known = http::int_to_status(static_cast<unsigned>(status));
    // The library also names a few unofficial codes; only registered ones have a phrase here.
    const bool unofficial = status == 444 || status == 499 || status == 598 || status == 599;
    if (known == http::status::unknown || unofficial) return fmt::format("{} <unknown status code>", status);
    return fmt::format("{} {}", status, std::string_view(http::obsolete_reason(known)));
}

}  // namespace

bool is_internal_address(std::string_view address) {
    std::string a(address);
    in_addr v4{};
    if (::inet_pton(AF_INET, a.c_str(), &v4) == 1) return v4_internal(ntohl(v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, a.c_str(), &v6) == 1) return v6_internal(v6);
    // Refusing unreadable text keeps the check closed: an address the guard cannot parse is not
    // connected to.
    return true;
}

HostVerdict judge_download_host(std::string_view host) {
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
    // From here on the text has no outer brackets and is lower-case, so "LocalHost." ends up as
    // "localhost" and is caught by the name test.
    std::string h = ascii_lower(host);
    // "localhost." is the same name as "localhost".
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h.empty()) return HostVerdict::kMalformed;
    if (h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local")) return HostVerdict::kLocalName;

    const auto by_address = [](bool internal) { return internal ? HostVerdict::kInternalAddress : HostVerdict::kAllowed; };
    in_addr v4{};
    if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) return by_address(v4_internal(ntohl(v4.s_addr)));
    // IPv6 must be recognised before the character check below, since ':' is not a name character
    // and would make it malformed.
    in6_addr v6{};
    if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1) return by_address(v6_internal(v6));
    // Other numeric spellings of an IPv4 address ("2130706433", "0x7f.1", "0177.0.0.1")
    // reach an address that no name check sees.
    if (::inet_aton(h.c_str(), &v4) != 0) return HostVerdict::kInternalAddress;
    for (char c : h)
        if (!is_name_char(c)) return HostVerdict::kMalformed;
    return HostVerdict::kAllowed;
}

bool is_disallowed_download_host(std::string_view host) { return judge_download_host(host) != HostVerdict::kAllowed; }

DownloadedAsset fetch_guarded(const std::string& url, const DownloadOptions& options) {
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop; each hop gets only what is left, so a chain of slow redirects
    // cannot stretch the total. The steady clock is unaffected by changes to the system time.
    const auto deadline = Clock::now() + options.time_limit;
    auto resolve = options.resolve ? options.resolve : resolve_host_addresses;

    std::string current = url;
    for (int redirects = 0;;) {
        // This grammar allows no fragment, which is why one is removed from a redirect target
        // before the next round. The result is a view into `current`, so `current` must stay
        // unchanged while `parsed` is in use.
        auto parsed = urls::parse_absolute_uri(current);
        if (!parsed) fail_download(fmt::format("invalid URL {}: {}", current, parsed.error().message()));
        const Target target = target_of(*parsed);

        std::vector<std::string> addresses = target.literal;
        if (addresses.empty()) {
            addresses = resolve(target.host);
            if (addresses.empty()) fail_download(fmt::format("Could not resolve host: {}", target.host));
        }
        // One internal address among several public ones refuses the whole host, since the client
        // might connect to any of them.
        for (const auto& a : addresses)
            if (is_internal_address(a)) fail(DownloadFault::kBlockedResolved, target.host);

        Exchange x;
        x.max_bytes = options.max_bytes;
        std::string pinned;
        std::unordered_set<std::string> allowed;  // the only addresses a socket may connect to
        for (const auto& a : addresses) {
            // Routing comes after the check, so the guard judges the resolved address while
            // pinning and allow_connect use the routed one.
            std::string to = options.route ? options.route(a) : a;
            if (!pinned.empty()) pinned += ',';
            pinned += to.find(':') != std::string::npos ? "[" + to + "]" : to;
            allowed.insert(std::move(to));
        }
        TempBody body;

        // Measured after resolving, so time spent there counts against the limit too.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) fail_download("operation timed out");
        http_client::Request request;
        request.url = target.fetch_url;
        request.total_time_limit = left;
        request.connect_time_limit = left;
        request.max_body_bytes = options.max_bytes;
        // A proxy would resolve and connect on its own, out of reach of the address check.
        request.proxy = http_client::ProxyUse::kRefused;
        request.user_agent = options.user_agent;
        // A literal address needs no pinning because the URL already names it, unless a route
        // sends it elsewhere.
        if (target.literal.empty() || options.route)
            request.pinned_addresses.push_back(fmt::format("{}:{}:{}", target.host, target.port, pinned));
        // The last line of defence: whatever the client resolved, it connects only to an
        // address the guard checked for this request.
        request.allow_connect = [&allowed](const std::string& address) { return allowed.contains(address); };
        // This handler and allow_connect hold references to locals of this round, so the request
        // must not outlive it.
        request.on_head = [&x](const http_client::ResponseHead& head) { return judge_head(x, head); };
        request.body_fd = body.fd();

        std::uint64_t received = 0;
        try {
            received = http_client::Client().send(request).body_bytes;
        } catch (const http_client::HttpFailure& f) {
            switch (f.fault()) {
                case http_client::HttpFault::kRefusedAddress: fail(DownloadFault::kBlockedResolved, target.host);
                case http_client::HttpFault::kTooLarge:
                    fail(DownloadFault::kTooLarge, fmt::format("more than {} bytes", options.max_bytes));
                case http_client::HttpFault::kSink: fail(DownloadFault::kRead, os_error_text(f.sink_errno()));
                case http_client::HttpFault::kSetup: fail(DownloadFault::kClientInit, f.detail());
                default:
                    // After an accepted head the failure belongs to the body; before it, there was
                    // no usable response.
                    if (x.headers_done) fail(DownloadFault::kRead, f.detail());
                    fail_download(f.detail());
            }
        }
        // Reached when send returned without throwing, which includes a response that judge_head
        // turned down; the reason is in x.stop.
        switch (x.stop) {
            case Stop::kTooLarge: fail(DownloadFault::kTooLarge, fmt::format("more than {} bytes", options.max_bytes));
            case Stop::kStatus: fail(DownloadFault::kStatus, status_text(x.status));
            case Stop::kRedirect: {
                // Counted before the comparison: with a limit of 4, the fourth redirect is
                // followed and the fifth fails.
                if (++redirects > options.max_redirects)
                    fail_download(fmt::format("{}: too many redirects (at most {})", current, options.max_redirects));
                auto ref = urls::parse_uri_reference(*x.location);
                if (!ref) fail_download(fmt::format("invalid redirect location {}", *x.location));
                urls::url next;
                if (auto r = urls::resolve(*parsed, *ref, next); !r)
                    fail_download(fmt::format("invalid redirect location {}", *x.location));
                next.remove_fragment();
                // `next` owns its text, so overwriting `current` is fine here, though `parsed` is
                // invalid from this point. The new URL goes through the full set of checks at the
                // top of the loop.
                current = std::string(next.buffer());
                continue;
            }
            case Stop::kNone: break;
        }
        if (!x.headers_done) fail(DownloadFault::kStatus, status_text(x.status));

        DownloadedAsset out;
        out.bytes = body.read_all(received);
        out.content_type = std::move(x.content_type);
        return out;
    }
}

DownloadedAsset download_asset(const std::string& url, const DownloadOptions& options) {
    try {
        return fetch_guarded(url, options);
    } catch (const DownloadFailure& f) {
        switch (f.fault()) {
            case DownloadFault::kBlockedName:
            case DownloadFault::kBlockedAddress:
            // The three blocked faults share one text, so the message does not tell which host or
            // check was involved.
            case DownloadFault::kBlockedResolved: throw AppError(std::string(kBlockedDownloadMessage));
            case DownloadFault::kClientInit: throw AppError(fmt::format("HTTP client init failed: {}", f.detail()));
            case DownloadFault::kRequest: throw AppError(fmt::format("Failed to download asset from URL: {}", f.detail()));
            case DownloadFault::kStatus: throw AppError(fmt::format("Download returned HTTP {}", f.detail()));
            case DownloadFault::kTooLarge: throw AppError("Remote asset exceeds 250MB safety limit");
            case DownloadFault::kRead: throw AppError(fmt::format("Failed reading asset bytes: {}", f.detail()));
        }
        // Every listed fault has thrown by now; a value outside the enum passes on as the original
        // DownloadFailure.
        throw;
    }
}

}  // namespace brevonix::vault
