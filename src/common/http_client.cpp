#include "common/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "common/io_error.h"
#include "common/uri.h"

namespace brevonix::http_client {

namespace {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// What stopped the exchange from inside a callback, which can only tell the library "abort".
enum class HttpAbort { kNone, kHeadDeclined, kTooLarge, kCancelled, kSink };

// State of one exchange, shared with the library's callbacks.
struct HttpExchange {
    const Request* request = nullptr;
    ResponseHead head;
    bool head_done = false;
    std::optional<std::uint64_t> declared_length;
    std::string body;
    std::uint64_t received = 0;
    HttpAbort abort = HttpAbort::kNone;
    int sink_errno = 0;
    bool refused_address = false;
};

std::string header_name_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim_header_space(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

bool exchange_cancelled(const HttpExchange& x) {
    return x.request->cancel && x.request->cancel->load(std::memory_order_relaxed);
}

std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<HttpExchange*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    // Every status line starts a new head: interim answers and (never followed here) redirects
    // leave nothing behind.
    if (line.starts_with("HTTP/")) {
        x.head = ResponseHead{};
        x.head_done = false;
        x.declared_length.reset();
        if (const auto sp = line.find(' '); sp != std::string_view::npos) {
            const std::string_view code = line.substr(sp + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), x.head.status);
        }
        return n;
    }
    if (trim_header_space(line).empty()) {
        if (x.head.status >= 100 && x.head.status < 200) return n;
        if (x.request->on_head && !x.request->on_head(x.head)) {
            x.abort = HttpAbort::kHeadDeclined;
            return 0;
        }
        // A declared length over the cap fails now rather than after reading up to it.
        if (x.request->method != "HEAD" && x.declared_length && *x.declared_length > x.request->max_body_bytes) {
            x.abort = HttpAbort::kTooLarge;
            return 0;
        }
        x.head_done = true;
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name = header_name_lower(line.substr(0, colon));
    const std::string_view value = trim_header_space(line.substr(colon + 1));
    if (name == "content-length") {
        std::uint64_t len = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), len);
        if (ec == std::errc() && end == value.data() + value.size()) x.declared_length = len;
    }
    x.head.headers.emplace_back(std::move(name), std::string(value));
    return n;
}

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<HttpExchange*>(user);
    const std::size_t n = size * count;
    const Request& r = *x.request;
    if (exchange_cancelled(x)) {
        x.abort = HttpAbort::kCancelled;
        return 0;
    }
    if (x.received + n > r.max_body_bytes) {
        x.abort = HttpAbort::kTooLarge;
        return 0;
    }
    if (r.body_fd >= 0) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(r.body_fd, data + done, n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                x.sink_errno = errno;
                x.abort = HttpAbort::kSink;
                return 0;
            }
            done += static_cast<std::size_t>(w);
        }
    } else if (r.on_body) {
        if (!r.on_body(std::string_view(data, n))) {
            x.abort = HttpAbort::kSink;
            return 0;
        }
    } else {
        x.body.append(data, n);
    }
    x.received += n;
    return n;
}

int take_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& x = *static_cast<HttpExchange*>(user);
    if (exchange_cancelled(x)) {
        x.abort = HttpAbort::kCancelled;
        return 1;
    }
    if (x.request->on_progress && x.head_done) x.request->on_progress(x.received, x.declared_length);
    return 0;
}

std::optional<std::string> numeric_address(const curl_sockaddr* a) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a->addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) return std::string(buf);
    } else if (a->family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a->addr);
        if (::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf)) return std::string(buf);
    }
    return std::nullopt;
}

curl_socket_t open_judged_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& x = *static_cast<HttpExchange*>(user);
    const auto text = numeric_address(address);
    if (!text || !x.request->allow_connect(*text)) {
        x.refused_address = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

void ensure_global_init() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) throw HttpFailure(HttpFault::kSetup, curl_easy_strerror(code), 0, false);
}

long curl_millis(std::chrono::milliseconds d) { return d.count() > 0 ? static_cast<long>(d.count()) : 1L; }

ListPtr curl_list_of(const std::vector<std::string>& lines) {
    ListPtr list;
    for (const auto& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) throw HttpFailure(HttpFault::kSetup, "out of memory", 0, false);
        (void)list.release();
        list.reset(grown);
    }
    return list;
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view lower_name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (it->first == lower_name) return it->second;
    return std::nullopt;
}

Client::Client(std::string base_url) : base_url_(std::move(base_url)) {
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

std::string Client::resolve_url(const std::string& url) const {
    if (!base_url_.empty() && url.starts_with('/')) return base_url_ + url;
    return url;
}

Response Client::send(const Request& request) const {
    ensure_global_init();
    const std::string url = resolve_url(request.url);
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw HttpFailure(HttpFault::kSetup, "curl_easy_init returned no handle", 0, false);
    const ListPtr headers = curl_list_of(request.headers);
    const ListPtr pinned = curl_list_of(request.pinned_addresses);

    HttpExchange x;
    x.request = &request;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = easy.get();
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (setup == CURLE_OK) setup = curl_easy_setopt(c, opt, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_NOSIGNAL, 1L);
    const char* protocols = request.https_only ? "https" : "http,https";
    set(CURLOPT_PROTOCOLS_STR, protocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (request.max_redirects > 0) {
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    } else {
        set(CURLOPT_FOLLOWLOCATION, 0L);
    }
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) set(CURLOPT_CAINFO, request.ca_file.c_str());
    if (request.proxy == ProxyUse::kRefused) {
        set(CURLOPT_PROXY, "");
        set(CURLOPT_NOPROXY, "*");
    }
    set(CURLOPT_TIMEOUT_MS, curl_millis(request.total_time_limit));
    set(CURLOPT_CONNECTTIMEOUT_MS, curl_millis(std::min(request.connect_time_limit, request.total_time_limit)));
    if (request.low_speed_bytes > 0 && request.low_speed_time.count() > 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes));
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
    }
    if (!request.user_agent.empty()) set(CURLOPT_USERAGENT, request.user_agent.c_str());
    if (headers) set(CURLOPT_HTTPHEADER, headers.get());
    if (pinned) set(CURLOPT_RESOLVE, pinned.get());

    const std::string& method = request.method;
    if (method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE") {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, request.body.c_str());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        throw HttpFailure(HttpFault::kSetup, "unsupported method " + method, 0, false);
    }

    if (request.allow_connect) {
        set(CURLOPT_OPENSOCKETFUNCTION, &open_judged_socket);
        set(CURLOPT_OPENSOCKETDATA, &x);
    }
    set(CURLOPT_HEADERFUNCTION, &take_header);
    set(CURLOPT_HEADERDATA, &x);
    set(CURLOPT_WRITEFUNCTION, &take_body);
    set(CURLOPT_WRITEDATA, &x);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &take_progress);
    set(CURLOPT_XFERINFODATA, &x);
    if (setup != CURLE_OK) throw HttpFailure(HttpFault::kSetup, curl_easy_strerror(setup), 0, false);

    const CURLcode code = curl_easy_perform(c);
    const int status = x.head.status;
    auto failure = [&](HttpFault fault, std::string detail) {
        return HttpFailure(fault, std::move(detail), status, x.head_done, x.sink_errno);
    };
    // A refused socket fails the request even when another address answered afterwards.
    if (x.refused_address) throw failure(HttpFault::kRefusedAddress, "connection to an address that was not allowed");
    switch (x.abort) {
        case HttpAbort::kHeadDeclined: {
            Response out;
            out.head = std::move(x.head);
            out.body_read = false;
            return out;
        }
        case HttpAbort::kTooLarge:
            throw failure(HttpFault::kTooLarge, "body larger than " + std::to_string(request.max_body_bytes) + " bytes");
        case HttpAbort::kCancelled: throw failure(HttpFault::kCancelled, "cancelled");
        case HttpAbort::kSink:
            throw failure(HttpFault::kSink, x.sink_errno ? os_error_text(x.sink_errno) : "the body's receiver failed");
        case HttpAbort::kNone: break;
    }
    if (code != CURLE_OK) {
        std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
        throw failure(code == CURLE_OPERATION_TIMEDOUT ? HttpFault::kTimeout : HttpFault::kTransfer, std::move(detail));
    }
    Response out;
    out.head = std::move(x.head);
    out.body = std::move(x.body);
    out.body_bytes = x.received;
    out.body_read = x.head_done;
    return out;
}

namespace {

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` read against `from`, as an absolute http(s) address; empty when it is none.
std::string resolve_redirect_target(const std::string& from, const std::string& location) {
    const auto base = uri::parse_strict(from);
    const auto ref = boost::urls::parse_uri_reference(location);
    if (!base || !ref) return {};
    boost::urls::url dest;
    if (!boost::urls::resolve(*base, *ref, dest)) return {};
    std::string out(dest.buffer());
    return origin_of(out).empty() ? std::string() : out;
}

}  // namespace

std::string origin_of(std::string_view url) {
    const auto parsed = uri::parse_strict(url);
    if (!parsed || !parsed->has_authority()) return {};
    std::string scheme = header_name_lower(parsed->scheme());
    if (scheme != "http" && scheme != "https") return {};
    std::string host = header_name_lower(parsed->encoded_host());
    if (host.empty()) return {};
    std::string port(parsed->port());
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + host + ":" + port;
}

Response send_following_redirects(const Client& client, Request request, int max_redirects, const RedirectHop& on_hop) {
    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    const auto total = request.total_time_limit;
    std::string current = client.resolve_url(request.url);
    request.url = current;
    for (int hop = 0;; ++hop) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started);
        request.total_time_limit = std::max(std::chrono::milliseconds(1), total - spent);
        Response response = client.send(request);
        const auto location = response.head.header("location");
        if (!is_redirect_status(response.head.status) || !location) return response;
        const std::string target = resolve_redirect_target(current, *location);
        if (target.empty())
            throw HttpFailure(HttpFault::kTransfer, "redirect to an address that is not http or https", response.head.status, true);
        if (hop >= max_redirects)
            throw HttpFailure(HttpFault::kTransfer, "too many redirects", response.head.status, true);
        Request next = request;
        next.url = target;
        const int status = response.head.status;
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            next.method = "GET";
            next.body.clear();
            std::erase_if(next.headers, [](const std::string& line) {
                const std::string name = header_name_lower(std::string_view(line).substr(0, line.find(':')));
                return name == "content-type" || name == "content-length";
            });
        }
        if (on_hop && !on_hop(current, target, next)) return response;
        request = std::move(next);
        current = target;
    }
}

}  // namespace brevonix::http_client
