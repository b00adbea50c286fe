#include "services/browser_sign_in.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include <array>
#include <map>
#include <mutex>
#include <optional>

#include "cloud/gateway_config.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "common/web_url.h"
#include "core/app_menu.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "platform/desktop.h"
#include "services/account.h"

namespace brevonix::account {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using SignInStrand = asio::strand<asio::io_context::executor_type>;

bool sign_in_nonce_matches(std::string_view given, std::string_view expected) {
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// application/x-www-form-urlencoded, as browsers write a query value.
std::string sign_in_form_encode(std::string_view value) {
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string sign_in_form_decode(std::string_view s) {
    return text::from_utf8_lossy(encoding::percent_decode_lenient(s, true));
}

// The second word of the request line of what one read brought, or "/".
std::string sign_in_request_target(std::string_view bytes) {
    const std::string text = text::from_utf8_lossy(bytes);
    std::string_view line = std::string_view(text).substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string_view> words;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < line.size()) {
        const std::size_t at = pos;
        const bool blank = text::is_whitespace(text::next_code_point(line, pos));
        if (blank && start != std::string_view::npos) {
            words.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!blank && start == std::string_view::npos) {
            start = at;
        }
        if (words.size() == 2) break;
    }
    if (start != std::string_view::npos && words.size() < 2) words.push_back(line.substr(start));
    return words.size() >= 2 ? std::string(words[1]) : std::string("/");
}

// The decoded query of the target read as an address on this machine; a key given twice keeps
// its last value. None for a target that is no such address.
std::map<std::string, std::string> sign_in_query(const std::string& target) {
    std::map<std::string, std::string> out;
    if (!web_url::parse("http://127.0.0.1" + target)) return out;
    const auto question = target.find('?');
    if (question == std::string::npos) return out;
    std::string_view query = std::string_view(target).substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            out[sign_in_form_decode(pair.substr(0, eq))] =
                eq == std::string_view::npos ? std::string() : sign_in_form_decode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

std::string sign_in_page_answer(std::string_view status_line, const std::string& page) {
    return fmt::format("{}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
                       "Connection: close\r\n\r\n{}",
                       status_line, page.size(), page);
}

constexpr std::string_view kSignInFaviconAnswer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

std::string sign_in_rejection_answer() {
    return sign_in_page_answer("HTTP/1.1 400 Bad Request",
                       build_loopback_result_html(false, "登录回传校验未通过",
                                                  "安全校验参数不匹配或令牌为空，请返回翠隼桌面端重新点击「浏览器一键登录」。"));
}

class SignInListenerImpl final : public BrowserSignInListener, public std::enable_shared_from_this<SignInListenerImpl> {
public:
    explicit SignInListenerImpl(app::Runtime& runtime)
        : runtime_(runtime), strand_(asio::make_strand(runtime.io())), acceptor_(strand_), lifetime_timer_(strand_) {}

    void open() {
        boost::system::error_code ec;
        const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) throw AppError(fmt::format("启动本机登录回调监听失败：{}", ec.message()));
        const tcp::endpoint bound = acceptor_.local_endpoint(ec);
        if (ec) throw AppError(ec.message());
        port_ = bound.port();
    }

    std::uint16_t port() const override { return port_; }

    void serve(std::string nonce, fs::path config_dir, app::WindowShell& shell, BrowserSignInLimits limits,
               std::function<void()> on_end) override {
        nonce_ = std::move(nonce);
        config_dir_ = std::move(config_dir);
        shell_ = &shell;
        limits_ = limits;
        on_end_ = std::move(on_end);
        asio::post(strand_, [self = shared_from_this()] {
            self->deadline_ = std::chrono::steady_clock::now() + self->limits_.lifetime;
            self->lifetime_timer_.expires_at(self->deadline_);
            self->lifetime_timer_.async_wait([self](const boost::system::error_code& ec) {
                if (!ec) self->finish();
            });
            self->accept_next();
        });
    }

    void close() override {
        boost::system::error_code ignore;
        acceptor_.close(ignore);
    }

private:
    struct Connection {
        explicit Connection(const SignInStrand& strand) : socket(strand), read_timer(strand) {}
        tcp::socket socket;
        asio::steady_timer read_timer;
        std::array<char, kSignInReadBytes> buffer{};
        std::string answer;
    };

    // On the strand from here on.
    void accept_next() {
        if (finished_) return;
        if (std::chrono::steady_clock::now() >= deadline_) return finish();
        auto connection = std::make_shared<Connection>(strand_);
        acceptor_.async_accept(connection->socket, [self = shared_from_this(), connection](const boost::system::error_code& ec) {
            if (ec) return self->finish();
            self->read_one(connection);
        });
    }

    void read_one(const std::shared_ptr<Connection>& connection) {
        connection->read_timer.expires_after(limits_.read_limit);
        connection->read_timer.async_wait([connection](const boost::system::error_code& ec) {
            boost::system::error_code ignore;
            if (!ec) connection->socket.close(ignore);
        });
        connection->socket.async_read_some(
            asio::buffer(connection->buffer),
            [self = shared_from_this(), connection](const boost::system::error_code& ec, std::size_t n) {
                connection->read_timer.cancel();
                // The listener's time ran out while this connection was read: it is closed.
                if (self->finished_) {
                    boost::system::error_code ignore;
                    connection->socket.close(ignore);
                    return;
                }
                if (ec || n == 0) {
                    // Silent or unreadable: that connection only goes; the wait goes on.
                    boost::system::error_code ignore;
                    connection->socket.close(ignore);
                    return self->accept_next();
                }
                self->judge(connection, std::string_view(connection->buffer.data(), n));
            });
    }

    void judge(const std::shared_ptr<Connection>& connection, std::string_view bytes) {
        const std::string target = sign_in_request_target(bytes);
        if (target.starts_with("/favicon")) return write_then(connection, std::string(kSignInFaviconAnswer), false);

        auto query = sign_in_query(target);
        const std::string state = query["state"];
        const std::string token(text::trim(query["token"]));
        std::optional<std::string> cookie_name;
        if (auto it = query.find("cookieName"); it != query.end() && !text::trim(it->second).empty())
            cookie_name = std::string(text::trim(it->second));

        // One callback ends the wait, whatever it brought: nobody else gets a second try.
        stop_accepting();
        if (!sign_in_nonce_matches(state, nonce_) || token.empty()) return write_then(connection, sign_in_rejection_answer(), true);

        // Storing and the account read wait on the disk and the network: off the I/O threads.
        runtime_.spawn_in(app::Lane::Outside, [self = shared_from_this(), connection, token, cookie_name] {
            std::string answer = self->store_session(token, cookie_name);
            asio::post(self->strand_, [self, connection, answer = std::move(answer)]() mutable {
                self->write_then(connection, std::move(answer), true);
            });
        });
    }

    // The answer page for a callback that carried the nonce and a token.
    std::string store_session(const std::string& token, const std::optional<std::string>& cookie_name) {
        cloud_compute::ComputeGatewayConfigPatch patch;
        patch.kavrino_session_token = token;
        patch.kavrino_cookie_name = cookie_name;
        try {
            (void)cloud_compute::update_compute_gateway_config(config_dir_, patch);
        } catch (const std::exception& e) {
            return sign_in_page_answer("HTTP/1.1 500 Internal Server Error",
                               build_loopback_result_html(false, "保存登录会话失败", e.what()));
        }
        const BrevonixAccountSummary summary = fetch_brevonix_account_summary(config_dir_, &runtime_.stopping());
        emit_account_updated(*shell_, summary);
        try {
            app_menu::show_and_focus_main_window(*shell_);
        } catch (const std::exception&) {
            // The page still says that the sign-in arrived.
        }
        const std::string who =
            summary.user ? fmt::format("当前账号：{}", summary.user->email) : std::string("会话凭证已安全写入本机配置");
        return sign_in_page_answer("HTTP/1.1 200 OK",
                           build_loopback_result_html(true, "已成功登录翠隼桌面端",
                                                      fmt::format("{}。您可以直接关闭此标签页返回翠隼。", who)));
    }

    void write_then(const std::shared_ptr<Connection>& connection, std::string answer, bool last) {
        connection->answer = std::move(answer);
        // A browser that does not take the answer does not hold the listener either.
        connection->read_timer.expires_after(limits_.read_limit);
        connection->read_timer.async_wait([connection](const boost::system::error_code& ec) {
            boost::system::error_code ignore;
            if (!ec) connection->socket.close(ignore);
        });
        asio::async_write(connection->socket, asio::buffer(connection->answer),
                          [self = shared_from_this(), connection, last](const boost::system::error_code&, std::size_t) {
                              connection->read_timer.cancel();
                              boost::system::error_code ignore;
                              connection->socket.shutdown(tcp::socket::shutdown_both, ignore);
                              connection->socket.close(ignore);
                              if (last)
                                  self->finish();
                              else
                                  self->accept_next();
                          });
    }

    void stop_accepting() {
        boost::system::error_code ignore;
        acceptor_.close(ignore);
    }

    void finish() {
        if (finished_) return;
        finished_ = true;
        stop_accepting();
        lifetime_timer_.cancel();
        if (on_end_) {
            auto on_end = std::move(on_end_);
            on_end();
        }
    }

    app::Runtime& runtime_;
    SignInStrand strand_;
    tcp::acceptor acceptor_;
    asio::steady_timer lifetime_timer_;
    std::uint16_t port_ = 0;
    std::string nonce_;
    fs::path config_dir_;
    app::WindowShell* shell_ = nullptr;
    BrowserSignInLimits limits_;
    std::function<void()> on_end_;
    std::chrono::steady_clock::time_point deadline_{};
    bool finished_ = false;
};

// "{base}/auth-callback" with the callback and the brand as its query.
std::string sign_in_page_address(const cloud_compute::ComputeGatewayConfig& config, const std::string& callback) {
    std::string page = cloud_compute::strip_trailing_slashes(config.kavrino_base_url) + "/auth-callback";
    const auto parsed = web_url::parse(page);
    if (!parsed) throw AppError(fmt::format("无效的登录地址：{}", web_url::parse_fault(page)));
    // The desktop hands anything else to whatever program claims the scheme.
    if (parsed->scheme != "https" && parsed->scheme != "http")
        throw AppError(fmt::format("无效的登录地址：{}", "only http and https addresses open in the browser"));
    std::string fragment;
    if (const auto hash = page.find('#'); hash != std::string::npos) {
        fragment = page.substr(hash);
        page.resize(hash);
    }
    page += page.find('?') == std::string::npos ? '?' : '&';
    page += "redirect=" + sign_in_form_encode(callback) + "&brand=brevonix";
    return page + fragment;
}

}  // namespace

std::string build_loopback_result_html(bool success, std::string_view title, std::string_view message) {
    const std::string_view accent = success ? "#10b981" : "#ef4444";
    const std::string_view sign = success ? "✓" : "!";
    return fmt::format(
        R"(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>翠隼桌面端登录</title>
<style>
html, body {{ margin: 0; height: 100%; }}
body {{ background: #0d1114; color: #e6edf3; font-family: system-ui, "Noto Sans CJK SC", sans-serif; display: flex; align-items: center; justify-content: center; }}
.card {{ max-width: 420px; background: #161b20; border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 20px; padding: 32px 28px; text-align: center; box-shadow: 0 18px 48px rgba(0, 0, 0, 0.45); }}
.badge {{ width: 52px; height: 52px; margin: 0 auto 16px; border-radius: 50%; display: flex; align-items: center; justify-content: center; background: {0}22; color: {0}; font-size: 26px; font-weight: 700; }}
h1 {{ margin: 0 0 10px; font-size: 18px; font-weight: 600; }}
p {{ margin: 0; font-size: 13px; color: #9aa7b4; line-height: 1.6; }}
</style>
</head>
<body>
<div class="card">
<div class="badge">{1}</div>
<h1>{2}</h1>
<p>{3}</p>
</div>
<script>
window.addEventListener("load", function () {{ setTimeout(function () {{ try {{ window.close(); }} catch (e) {{}} }}, 1800); }});
</script>
</body>
</html>
)",
        accent, sign, text::escape_html(title), text::escape_html(message));
}

std::string new_sign_in_nonce() { return text::to_lower(vault::new_prefixed_id("bvs")); }

std::shared_ptr<BrowserSignInListener> BrowserSignInListener::bind(app::Runtime& runtime) {
    auto listener = std::make_shared<SignInListenerImpl>(runtime);
    listener->open();
    return listener;
}

BrowserSsoStartInfo start_browser_sign_in(app::CoreServices& core, BrowserSignInLimits limits) {
    const fs::path config_dir = core.state.read([](const SharedCoreState& s) { return s.config_dir; });
    const cloud_compute::ComputeGatewayConfig config = cloud_compute::load_compute_gateway_config(config_dir);
    const std::shared_ptr<BrowserSignInListener> listener = BrowserSignInListener::bind(core.runtime);

    BrowserSsoStartInfo info;
    info.callback_port = listener->port();
    info.state_nonce = new_sign_in_nonce();
    const std::string callback =
        fmt::format("http://127.0.0.1:{}/auth/callback?state={}", info.callback_port, info.state_nonce);
    try {
        info.auth_url = sign_in_page_address(config, callback);
    } catch (...) {
        listener->close();
        throw;
    }

    // The "auth" link counts as the answer only while this listener waits; a later sign-in's
    // wait is its own and is not ended by this one's end.
    const auto pending_until = std::chrono::steady_clock::now() + limits.lifetime;
    core.state.write([&](SharedCoreState& s) { s.browser_sign_in_deadline = pending_until; });
    SharedState& state = core.state;
    listener->serve(info.state_nonce, config_dir, core.shell, limits, [&state, pending_until] {
        state.write([&](SharedCoreState& s) {
            if (s.browser_sign_in_deadline == pending_until) s.browser_sign_in_deadline.reset();
        });
    });

    try {
        core.desktop.open_uri(info.auth_url);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法打开默认浏览器：{}", e.what()));
    }
    return info;
}

}  // namespace brevonix::account
