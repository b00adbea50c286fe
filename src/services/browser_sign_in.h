#pragma once
// Signing in through the default web browser: the gateway's sign-in page is opened with the
// address of a one-shot listener on 127.0.0.1 and a fresh state nonce; once the user has signed
// in there, the page sends the browser to the listener with the nonce and the session. The
// listener answers one callback (or lives 300 seconds), checks the nonce, stores the session,
// reads the account and announces it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brevonix::app {
class Runtime;
class WindowShell;
struct CoreServices;
}  // namespace brevonix::app

namespace brevonix::account {

struct BrowserSsoStartInfo {
    static constexpr std::string_view kRecordName = "BrowserSsoStartInfo";
    std::string auth_url;
    std::uint16_t callback_port = 0;
    std::string state_nonce;
    template <class F>
    void fields(F& f) {
        f.req("auth_url", auth_url);
        f.req("callback_port", callback_port);
        f.req("state_nonce", state_nonce);
    }
};

struct BrowserSignInLimits {
    std::chrono::milliseconds lifetime{std::chrono::seconds(300)};  // of the listener
    std::chrono::milliseconds read_limit{std::chrono::seconds(5)};  // for a connection's one read
};

// The listener's one read of a connection.
inline constexpr std::size_t kSignInReadBytes = 8192;

// The small page the browser is shown after a callback.
std::string build_loopback_result_html(bool success, std::string_view title, std::string_view message);

// "bvs_" and a new ULID in lower case.
std::string new_sign_in_nonce();

// A listener bound to 127.0.0.1 on a port of the system's choice, not yet serving.
class BrowserSignInListener {
public:
    // Throws AppError("启动本机登录回调监听失败：{}") when no socket can be bound.
    static std::shared_ptr<BrowserSignInListener> bind(app::Runtime& runtime);
    virtual ~BrowserSignInListener() = default;

    virtual std::uint16_t port() const = 0;
    // Serves until one callback was answered, `limits.lifetime` has passed or accepting fails;
    // then closes the port and calls `on_end` (on a thread of the run time). A callback with
    // `nonce` stores its session in `config_dir`, reads the account and emits
    // "account://updated" on `shell`, and brings the main window forward.
    virtual void serve(std::string nonce, std::filesystem::path config_dir, app::WindowShell& shell,
                       BrowserSignInLimits limits, std::function<void()> on_end) = 0;
    // Closes a listener that never served.
    virtual void close() = 0;
};

// `cmd_account_start_browser_login`: binds the listener, marks a browser sign-in as pending in
// the shared state until the listener ends (the "auth" link is honoured only meanwhile), and
// opens the sign-in page in the default browser. Throws AppError; a failure to open the browser
// leaves the listener waiting for its callback.
BrowserSsoStartInfo start_browser_sign_in(app::CoreServices& core, BrowserSignInLimits limits = {});

}  // namespace brevonix::account
