#include "shell/browser/browser_shell.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <list>
#include <utility>

#include "app/embedded_assets.h"
#include "app/window_commands.h"
#include "common/errors.h"
#include "common/random_hex.h"
#include "core/dispatcher.h"
#include "rpc/http_server.h"
#include "shell/bridge_script.h"

namespace brevonix::shell {

using rpc::HttpRequest;
using rpc::HttpResponse;

namespace {

constexpr std::uint64_t kMaxBridgeBody = 64ull * 1024 * 1024;

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string query_param(std::string_view target, std::string_view name) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::string cookie_value(const std::string& header, std::string_view name) {
    std::string_view rest = header;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto semi = rest.find(';');
        std::string_view item = rest.substr(0, semi);
        auto eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name) return std::string(item.substr(eq + 1));
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return {};
}

// Where a tab without a key is sent; the same words answer a spent or unknown address.
constexpr const char* kNoKeyPath = "/__bridge/no-key";
constexpr const char* kNoKeyMessage =
    "This address has been used already, or this tab holds no key to the studio. Each address opens the "
    "studio once. For a fresh one, run \"brevonix --browser\" again on this machine while the studio runs.";
// Addresses handed out and not opened yet; the oldest lapses when a newer one would exceed this.
constexpr std::size_t kMaxOpenAddresses = 16;
// The key to the bridge in the tab's own storage, which pages of other ports cannot read.
constexpr const char* kStorageKey = "brevonix.bridge";

std::string path_of(std::string_view target) { return std::string(target.substr(0, target.find_first_of("?#"))); }

}  // namespace

struct BrowserShell::Impl {
    std::unique_ptr<rpc::HttpServer> server;
    app::Dispatcher* dispatcher = nullptr;
    std::string session = generate_random_hex(24);         // cookie of the pages that had a token
    std::string bridge_secret = generate_random_hex(24);   // handed once per address to its page

    std::mutex mu;
    std::condition_variable changed;
    std::deque<std::string> open_tokens;  // one-time tokens of the addresses not opened yet
    std::list<std::deque<std::string>*> subscribers;
    std::function<void()> on_page_connected;  // emptied once it has run
    bool stopping = false;
    std::optional<int> exit_code;

    std::string mint_token() {
        std::string token = generate_random_hex(16);
        std::lock_guard lock(mu);
        open_tokens.push_back(token);
        if (open_tokens.size() > kMaxOpenAddresses) open_tokens.pop_front();
        return token;
    }

    // True once for each minted token: the first use spends it.
    bool spend_token(std::string_view token) {
        if (token.empty()) return false;
        std::lock_guard lock(mu);
        for (auto it = open_tokens.begin(); it != open_tokens.end(); ++it) {
            if (same_secret(*it, token)) {
                open_tokens.erase(it);
                return true;
            }
        }
        return false;
    }

    bool host_allowed(const HttpRequest& req) const {
        std::string host = req.header("host");
        std::string port = std::to_string(server->port());
        return host == "127.0.0.1:" + port || host == "localhost:" + port;
    }

    bool has_session(const HttpRequest& req) const {
        return same_secret(cookie_value(req.header("cookie"), "brevonix_session"), session);
    }

    // The interface page. With `hand_secret` (the first use of an address) the page gets the
    // bridge key and keeps it in the tab's session storage; otherwise (a reload) it takes the
    // key from there, and a tab that holds none is sent to the page that says how to get one.
    HttpResponse page(bool hand_secret) const {
        const app::EmbeddedAsset* index = app::find_embedded_asset("/index.html");
        if (!index) return HttpResponse::text(500, "The interface is missing from this build");
        std::string html = app::inflate_asset(*index);
        std::string nonce = generate_random_hex(16);
        std::string script = bridge_script(
            R"JS(    return fetch("/__bridge/invoke", {
      method: "POST",
      headers: { "content-type": "application/json", "x-brevonix-bridge": SECRET },
      body: JSON.stringify({ cmd, args }),
    }).then((r) => (r.ok ? r.json() : Promise.reject(`ShellError: HTTP ${r.status}`)));)JS",
            R"JS(  const events = new EventSource("/__bridge/events?s=" + SECRET);
  events.onmessage = (m) => {
    let e;
    try { e = JSON.parse(m.data); } catch { return; }
    deliver(e.event, e.payload);
  };)JS");
        std::string key;
        if (hand_secret) {
            // The token has done its work: the address bar drops it, so a reload asks for "/".
            key = fmt::format(
                "const SECRET = \"{}\";\n"
                "try {{ sessionStorage.setItem(\"{}\", SECRET); }} catch {{}}\n"
                "history.replaceState(history.state, \"\", location.pathname + location.hash);\n",
                bridge_secret, kStorageKey);
        } else {
            key = fmt::format("let SECRET = null;\ntry {{ SECRET = sessionStorage.getItem(\"{}\"); }} catch {{}}\n",
                              kStorageKey);
        }
        // A block keeps SECRET out of the page's globals.
        std::string inject = fmt::format(
            "<script nonce=\"{}\">{{\n{}if (SECRET) {{\n{}}} else {{\n  window.stop();\n  location.replace(\"{}\");\n}}\n}}</script>",
            nonce, key, script, kNoKeyPath);
        auto head = html.find("<head>");
        html.insert(head == std::string::npos ? 0 : head + 6, inject);
        HttpResponse r;
        r.body = std::move(html);
        r.headers = {
            {"content-type", "text/html; charset=utf-8"},
            {"cache-control", "no-store"},
            {"content-security-policy",
             fmt::format("default-src 'self'; script-src 'self' 'nonce-{}'; style-src 'self' 'unsafe-inline'; "
                         "img-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
                         "media-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
                         "frame-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
                         "connect-src 'self' http://127.0.0.1:* http://localhost:*; object-src 'none'; "
                         "base-uri 'none'; frame-ancestors 'none'",
                         nonce)},
            {"x-content-type-options", "nosniff"},
            {"referrer-policy", "no-referrer"},
        };
        if (hand_secret)
            r.headers.emplace_back("set-cookie",
                                   fmt::format("brevonix_session={}; HttpOnly; SameSite=Strict; Path=/", session));
        return r;
    }

    HttpResponse asset(const HttpRequest& req, const std::string& path) const {
        const app::EmbeddedAsset* a = app::find_embedded_asset(path);
        if (!a || path == "/index.html") return HttpResponse::text(404, "Not found");
        std::string etag = fmt::format("\"{}\"", a->sha256);
        HttpResponse r;
        r.headers = {{"content-type", std::string(a->mime)}, {"etag", etag}, {"cache-control", "no-cache"},
                     {"x-content-type-options", "nosniff"}};
        if (req.header("if-none-match") == etag) {
            r.status = 304;
            return r;
        }
        if (req.header("accept-encoding").find("gzip") != std::string::npos) {
            r.body = std::string(a->gzip);
            r.headers.emplace_back("content-encoding", "gzip");
        } else {
            r.body = app::inflate_asset(*a);
        }
        return r;
    }

    HttpResponse invoke(const HttpRequest& req) {
        codec::json call;
        try {
            call = codec::json::parse(req.body);
        } catch (const std::exception&) {
            return HttpResponse::text(400, "Malformed bridge call");
        }
        if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
            return HttpResponse::text(400, "Malformed bridge call");
        std::string cmd = call["cmd"].get<std::string>();
        codec::json args = call.contains("args") ? call["args"] : codec::json::object();
        app::CommandOutcome out;
        if (cmd.starts_with("shell:")) {
            out = {false, "ShellError: file dialogs are not available in the browser"};
        } else {
            out = dispatcher->call(cmd, std::move(args));
        }
        std::string body;
        if (out.ok) {
            body = "{\"ok\":true,\"value\":" + out.text + "}";
        } else {
            body = "{\"ok\":false,\"error\":";
            append_json_string(body, out.text);
            body += "}";
        }
        return HttpResponse::json(200, std::move(body)).with_header("cache-control", "no-store");
    }

    HttpResponse events() {
        HttpResponse r;
        r.headers = {{"content-type", "text/event-stream"}, {"cache-control", "no-store"}};
        r.stream = [this](rpc::StreamWriter& out) {
            std::deque<std::string> queue;
            std::unique_lock lock(mu);
            auto me = subscribers.insert(subscribers.end(), &queue);
            if (auto hook = std::exchange(on_page_connected, nullptr)) {
                // Outside the lock: what it emits lands in this page's queue.
                lock.unlock();
                try {
                    hook();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "brevonix: %s\n", e.what());
                }
                lock.lock();
            }
            while (!stopping) {
                changed.wait_for(lock, std::chrono::seconds(15), [&] { return stopping || !queue.empty(); });
                std::deque<std::string> batch;
                batch.swap(queue);
                lock.unlock();
                bool alive = true;
                if (batch.empty()) alive = out.write(": keep-alive\n\n");
                for (const auto& e : batch)
                    if (alive) alive = out.write("data: " + e + "\n\n");
                lock.lock();
                if (!alive) break;
            }
            subscribers.erase(me);
        };
        return r;
    }

    // Only the page sends bodies: without its cookie and the bridge secret in the head, a
    // request with a body is refused before any of it is read.
    rpc::BodyIntake intake(const HttpRequest& head) const {
        rpc::BodyIntake out;
        out.authenticated = host_allowed(head) && has_session(head) &&
                            same_secret(head.header("x-brevonix-bridge"), bridge_secret);
        const bool has_body = head.has_header("transfer-encoding") ||
                              (head.has_header("content-length") && head.header("content-length") != "0");
        if (has_body && !out.authenticated) out.answer = HttpResponse::text(403, "Forbidden");
        return out;
    }

    HttpResponse route(const HttpRequest& req) {
        if (!host_allowed(req)) return HttpResponse::text(403, "Forbidden host");
        std::string path = path_of(req.target);
        if ((path == "/" || path == "/index.html") && req.method == "GET") {
            if (spend_token(query_param(req.target, "t"))) return page(true);
            // A reload: the cookie alone gets the page, never the key.
            if (has_session(req)) return page(false);
            return HttpResponse::text(403, kNoKeyMessage);
        }
        if (path == kNoKeyPath && req.method == "GET") return HttpResponse::text(403, kNoKeyMessage);
        if (!has_session(req)) return HttpResponse::text(403, "Forbidden");
        if (path == "/__bridge/invoke" && req.method == "POST") {
            if (!same_secret(req.header("x-brevonix-bridge"), bridge_secret)) return HttpResponse::text(403, "Forbidden");
            return invoke(req);
        }
        if (path == "/__bridge/events" && req.method == "GET") {
            if (!same_secret(query_param(req.target, "s"), bridge_secret)) return HttpResponse::text(403, "Forbidden");
            return events();
        }
        if (req.method == "GET" || req.method == "HEAD") return asset(req, path);
        return HttpResponse::text(405, "Method not allowed");
    }

    // No answer of this port may be shown inside another page.
    HttpResponse handle(const HttpRequest& req) {
        HttpResponse r = route(req);
        r.headers.emplace_back("x-frame-options", "DENY");
        return r;
    }
};

BrowserShell::BrowserShell(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    impl_->server = rpc::HttpServer::bind_loopback({port});
    if (!impl_->server) throw AppError(fmt::format("Failed to bind the interface port {}", port));
}

BrowserShell::~BrowserShell() { stop_serving(); }

void BrowserShell::stop_serving() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server->stop();
}

void BrowserShell::start(app::Dispatcher& dispatcher, std::function<void()> on_page_connected) {
    impl_->dispatcher = &dispatcher;
    {
        std::lock_guard lock(impl_->mu);
        impl_->on_page_connected = std::move(on_page_connected);
    }
    impl_->server->serve([this](const HttpRequest& req) { return impl_->handle(req); },
                         [](const std::string& method, const std::string&) -> std::uint64_t {
                             return method == "POST" ? kMaxBridgeBody : 0;
                         },
                         rpc::HandlerMode::kBlocking, [this](const HttpRequest& head) { return impl_->intake(head); });
}

std::string BrowserShell::new_address() {
    return fmt::format("http://127.0.0.1:{}/?t={}", impl_->server->port(), impl_->mint_token());
}

std::uint16_t BrowserShell::port() const { return impl_->server->port(); }

void BrowserShell::emit(std::string_view event, const codec::json& payload) {
    std::string data = codec::dump_compact(codec::json{{"event", std::string(event)}, {"payload", payload}});
    {
        std::lock_guard lock(impl_->mu);
        for (auto* q : impl_->subscribers) q->push_back(data);
    }
    impl_->changed.notify_all();
}

void BrowserShell::set_always_on_top(bool) { throw std::runtime_error("主窗口不可用"); }

void BrowserShell::open_plugin_window(const app::PluginWindowRequest& request) {
    // Only the page can open a window here: it opens (or brings forward) the browser window
    // named by the label, so one plug-in keeps one window as in the desktop shell.
    std::lock_guard lock(impl_->mu);
    if (impl_->subscribers.empty()) throw std::runtime_error("no page is connected to open the window");
    std::string data = codec::dump_compact(codec::json{
        {"event", std::string(kOpenPluginWindowEvent)},
        {"payload",
         {{"label", request.label}, {"url", request.url}, {"title", request.title}, {"width", request.width},
          {"height", request.height}}}});
    for (auto* q : impl_->subscribers) q->push_back(data);
    impl_->changed.notify_all();
}

void BrowserShell::request_exit(int code) {
    {
        std::lock_guard lock(impl_->mu);
        if (!impl_->exit_code) impl_->exit_code = code;
    }
    impl_->changed.notify_all();
}

int BrowserShell::wait_for_exit() {
    std::unique_lock lock(impl_->mu);
    impl_->changed.wait(lock, [this] { return impl_->exit_code.has_value(); });
    return *impl_->exit_code;
}

}  // namespace brevonix::shell
