#include "shell/browser/browser_shell.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <vector>
#include <utility>

#include "app/embedded_assets.h"
#include "app/window_commands.h"
#include "common/errors.h"
#include "common/random_hex.h"
#include "core/dispatcher.h"
#include "platform/restart.h"
#include "rpc/http_server.h"
#include "shell/app_origin.h"
#include "shell/bridge_script.h"

namespace brevonix::shell {

using rpc::HttpRequest;
using rpc::HttpResponse;

namespace {

// The largest call the page may send over its socket.
constexpr std::uint64_t kMaxBridgeMessage = 64ull * 1024 * 1024;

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
// The page's one connection for its calls, their answers and the studio's events.
constexpr const char* kSocketPath = "/__bridge/socket";

// The page's end of its socket. Calls made while it connects wait for it; when it drops, the
// calls sent on it are rejected (their answers cannot come any more) and it connects again
// after a pause that grows while the studio does not answer.
constexpr std::string_view kSocketScript = R"JS(  const waiting = new Map();
  const lost = "ShellError: the connection to the studio was lost";
  let socket = null;
  let lastId = 0;
  let pause = 250;
  let failures = 0;
  const connect = () => {
    const ws = new WebSocket(`ws://${location.host}/__bridge/socket?s=${SECRET}`);
    socket = ws;
    // Calls never sent wait for this socket instead of the one that failed to open.
    for (const call of waiting.values()) if (call.text !== null) call.ws = ws;
    let opened = false;
    ws.onopen = () => {
      opened = true;
      pause = 250;
      failures = 0;
      for (const call of waiting.values()) {
        if (call.ws === ws && call.text !== null) {
          ws.send(call.text);
          call.text = null;
        }
      }
    };
    ws.onmessage = (m) => {
      let message;
      try { message = JSON.parse(m.data); } catch { return; }
      if (message === null || typeof message !== "object") return;
      if (message.id !== undefined) {
        const call = waiting.get(message.id);
        if (call) {
          waiting.delete(message.id);
          call.resolve(message);
        }
      } else if (typeof message.event === "string") {
        deliver(message.event, message.payload);
      }
    };
    ws.onclose = () => {
      if (socket === ws) socket = null;
      // A socket that never opened counts as a failed try; calls it never sent go with the
      // next one, unless the studio stays out of reach.
      if (!opened) failures += 1;
      for (const [id, call] of waiting) {
        if (call.ws === ws && (call.text === null || failures >= 5)) {
          waiting.delete(id);
          call.reject(lost);
        }
      }
      setTimeout(() => { if (socket === null) connect(); }, pause);
      pause = Math.min(pause * 2, 5000);
    };
    return ws;
  };
  const call = (cmd, args) => new Promise((resolve, reject) => {
    const id = ++lastId;
    const text = JSON.stringify({ id, cmd, args });
    const ws = socket ?? connect();
    const waiter = { ws, resolve, reject, text };
    waiting.set(id, waiter);
    if (ws.readyState === WebSocket.OPEN) {
      ws.send(text);
      waiter.text = null;
    }
  });
  connect();)JS";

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
    // The pages' sockets; those that closed are dropped at the next look.
    std::vector<std::shared_ptr<rpc::WebSocketPeer>> pages;
    std::function<void()> on_page_connected;  // emptied once it has run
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

    // Browsers send any page's socket to any address with the page's own origin and, for a
    // loopback address, this port's cookie: only the studio's own page may connect.
    bool origin_allowed(const HttpRequest& req) const {
        std::string origin = req.header("origin");
        std::string port = std::to_string(server->port());
        return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
    }

    // The interface page. With `hand_secret` (the first use of an address) the page gets the
    // bridge key and keeps it in the tab's session storage; otherwise (a reload) it takes the
    // key from there, and a tab that holds none is sent to the page that says how to get one.
    HttpResponse page(bool hand_secret) const {
        const app::EmbeddedAsset* index = app::find_embedded_asset("/index.html");
        if (!index) return HttpResponse::text(500, "The interface is missing from this build");
        std::string html = app::inflate_asset(*index);
        std::string nonce = generate_random_hex(16);
        std::string script = bridge_script("    return call(cmd, args);", kSocketScript, "browser");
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
             fmt::format("default-src 'self'; script-src 'self' 'nonce-{0}'; style-src 'self' 'unsafe-inline'; "
                         "img-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
                         "media-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
                         "frame-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
                         "connect-src 'self' http://127.0.0.1:* http://localhost:* ws://127.0.0.1:{1} "
                         "ws://localhost:{1}; object-src 'none'; base-uri 'none'; frame-ancestors 'none'",
                         nonce, server->port())},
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
        if (path == shell::kPreviewHostPath)
            r.headers.emplace_back("content-security-policy", shell::preview_host_content_policy());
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

    static void answer(rpc::WebSocketPeer& page, const codec::json& id, const app::CommandOutcome& out) {
        std::string text = "{\"id\":" + codec::dump_compact(id);
        if (out.ok) {
            text += ",\"ok\":true,\"value\":" + out.text + "}";
        } else {
            text += ",\"ok\":false,\"error\":";
            append_json_string(text, out.text);
            text += "}";
        }
        page.send(std::move(text));
    }

    void drop_closed_pages() {
        std::erase_if(pages, [](const auto& p) { return !p->is_open(); });
    }

    void on_open(const std::shared_ptr<rpc::WebSocketPeer>& page) {
        std::unique_lock lock(mu);
        drop_closed_pages();
        pages.push_back(page);
        if (auto hook = std::exchange(on_page_connected, nullptr)) {
            // Outside the lock: what it emits goes to this page too.
            lock.unlock();
            try {
                hook();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "brevonix: %s\n", e.what());
            }
        }
    }

    // One call {id, cmd, args}; its answer {id, ok, value|error} goes back on the same socket
    // whenever the command ends, so calls in flight never wait for each other here.
    void on_call(const std::shared_ptr<rpc::WebSocketPeer>& page, const std::string& message) {
        // What does not parse is discarded, which is no object.
        const codec::json call = codec::json::parse(message, nullptr, false);
        if (!call.is_object() || !call.contains("id") || !(call["id"].is_number() || call["id"].is_string())) {
            // Without an id no answer can reach the caller: the page's script never sends such a
            // message, so the socket is ended and the page rejects what it waits for.
            page->close();
            return;
        }
        const codec::json& id = call["id"];
        if (!call.contains("cmd") || !call["cmd"].is_string())
            return answer(*page, id, {false, "ShellError: malformed bridge call"});
        std::string cmd = call["cmd"].get<std::string>();
        codec::json args = call.contains("args") && !call["args"].is_null() ? call["args"] : codec::json::object();
        if (cmd.starts_with("shell:"))
            return answer(*page, id, {false, "ShellError: file dialogs are not available in the browser"});
        bool known = false;
        try {
            known = dispatcher->dispatch(cmd, std::move(args),
                                         [page, id](app::CommandOutcome out) { answer(*page, id, out); });
        } catch (const std::exception& e) {
            // The command was not started: the answer is still ours to give.
            return answer(*page, id, {false, std::string("ShellError: ") + e.what()});
        }
        if (!known) answer(*page, id, {false, app::not_found_text(cmd)});
    }

    HttpResponse socket(const HttpRequest& req) {
        if (!same_secret(query_param(req.target, "s"), bridge_secret) || !origin_allowed(req))
            return HttpResponse::text(403, "Forbidden");
        rpc::WebSocketHandlers handlers;
        handlers.on_open = [this](const std::shared_ptr<rpc::WebSocketPeer>& page) { on_open(page); };
        handlers.on_message = [this](const std::shared_ptr<rpc::WebSocketPeer>& page, std::string message) {
            on_call(page, message);
        };
        handlers.max_message = kMaxBridgeMessage;
        return HttpResponse::upgrade(std::move(handlers));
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
        if (path == kSocketPath && req.method == "GET") return socket(req);
        if (req.method == "GET" || req.method == "HEAD") return asset(req, path);
        return HttpResponse::text(405, "Method not allowed");
    }

    // No answer of this port may be shown inside another page; the preview host only inside
    // the interface's own.
    HttpResponse handle(const HttpRequest& req) {
        HttpResponse r = route(req);
        const bool preview_host = path_of(req.target) == kPreviewHostPath && r.status != 403;
        r.headers.emplace_back("x-frame-options", preview_host ? "SAMEORIGIN" : "DENY");
        return r;
    }
};

BrowserShell::BrowserShell(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    impl_->server = rpc::HttpServer::bind_loopback({port});
    if (!impl_->server) throw AppError(fmt::format("Failed to bind the interface port {}", port));
}

BrowserShell::~BrowserShell() { stop_serving(); }

void BrowserShell::stop_serving() {
    impl_->server->stop();
    std::lock_guard lock(impl_->mu);
    impl_->pages.clear();
}

void BrowserShell::start(app::Dispatcher& dispatcher, std::function<void()> on_page_connected) {
    impl_->dispatcher = &dispatcher;
    {
        std::lock_guard lock(impl_->mu);
        impl_->on_page_connected = std::move(on_page_connected);
    }
    // No request of this port carries a body: calls come over the page's socket.
    impl_->server->serve([this](const HttpRequest& req) { return impl_->handle(req); },
                         [](const std::string&, const std::string&) -> std::uint64_t { return 0; },
                         rpc::HandlerMode::kBlocking);
}

std::string BrowserShell::new_address() {
    return fmt::format("http://127.0.0.1:{}/?t={}", impl_->server->port(), impl_->mint_token());
}

std::uint16_t BrowserShell::port() const { return impl_->server->port(); }

void BrowserShell::emit(std::string_view event, const codec::json& payload) {
    std::string data = codec::dump_compact(codec::json{{"event", std::string(event)}, {"payload", payload}});
    // Sent under the lock, so that every page gets the events in one order.
    std::lock_guard lock(impl_->mu);
    for (const auto& page : impl_->pages) page->send(data);
    impl_->drop_closed_pages();
}

void BrowserShell::set_always_on_top(bool) { throw std::runtime_error("主窗口不可用"); }

void BrowserShell::open_plugin_window(const app::PluginWindowRequest& request) {
    // Only the page can open a window here: it opens (or brings forward) the browser window
    // named by the label, so one plug-in keeps one window as in the desktop shell.
    std::lock_guard lock(impl_->mu);
    impl_->drop_closed_pages();
    if (impl_->pages.empty()) throw std::runtime_error("no page is connected to open the window");
    std::string data = codec::dump_compact(codec::json{
        {"event", std::string(kOpenPluginWindowEvent)},
        {"payload",
         {{"label", request.label}, {"url", request.url}, {"title", request.title}, {"width", request.width},
          {"height", request.height}}}});
    for (const auto& page : impl_->pages) page->send(data);
}

void BrowserShell::request_exit(int code) {
    {
        std::lock_guard lock(impl_->mu);
        if (!impl_->exit_code) impl_->exit_code = code;
    }
    impl_->changed.notify_all();
}

void BrowserShell::request_restart() {
    platform::mark_restart_requested();
    request_exit(0);
}

int BrowserShell::wait_for_exit() {
    std::unique_lock lock(impl_->mu);
    impl_->changed.wait(lock, [this] { return impl_->exit_code.has_value(); });
    return *impl_->exit_code;
}

}  // namespace brevonix::shell
