// The browser sign-in: the page address handed to the desktop, and the one-shot listener on
// 127.0.0.1 driven with raw requests as a browser would send them, against a scripted account
// service.
#include "services/browser_sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "cloud/gateway_config.h"
#include "common/errors.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "services/account.h"
#include "support/fake_shell.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

namespace brevonix::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeVisionServer;
using Reply = FakeVisionServer::Reply;

UniqueFd connect_to(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
    return fd;
}

// Everything the listener sends until it closes the connection.
std::string read_to_end(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20'000) <= 0) return out + "<no close within 20 s>";
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// One request as a browser sends it; the answer as it came.
std::string sign_in_exchange(std::uint16_t port, const std::string& target) {
    UniqueFd fd = connect_to(port);
    if (!fd) return "<refused>";
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
    (void)::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    return read_to_end(fd.get());
}

struct BrowserSignIn : ::testing::Test {
    static SharedCoreState in(const fs::path& dir) {
        SharedCoreState s;
        s.config_dir = dir;
        return s;
    }
    BrowserSignIn() {
        service.on("/api/brevonix/me", [](const FakeVisionServer::Request& r) {
            if (r.header("Cookie") != "sid.session_token=tok%2B1") return Reply{401, "Unauthorized", "{}"};
            return Reply{200, "OK",
                         R"({"code":0,"data":{"user":{"id":"u","name":"N","email":"n@example.com"},"credits":3}})"};
        });
        cloud_compute::ComputeGatewayConfigPatch patch;
        patch.kavrino_base_url = service.url("/");
        (void)cloud_compute::update_compute_gateway_config(dir.path(), patch);
    }
    // Starts a sign-in whose listener ends after `lifetime`; `ended` is set when it has.
    BrowserSsoStartInfo start(std::chrono::milliseconds lifetime = 300s) {
        BrowserSignInLimits limits;
        limits.lifetime = lifetime;
        return start_browser_sign_in(core, limits);
    }
    bool pending() {
        return state.read([](const SharedCoreState& s) { return s.browser_sign_in_deadline.has_value(); });
    }
    // The listener ends once its page is written, a moment after its port closed.
    bool pending_ends(std::chrono::milliseconds within = 5s) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (pending() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        return !pending();
    }
    // The listener has ended once its port refuses connections.
    bool port_closes(std::uint16_t port, std::chrono::milliseconds within = 5s) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < until) {
            if (!connect_to(port)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string callback(const BrowserSsoStartInfo& info, const std::string& path, const std::string& query) {
        return sign_in_exchange(info.callback_port, path + "?state=" + info.state_nonce + query);
    }

    testing::TempDir dir;
    FakeVisionServer service;
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{in(dir.path())};
    // Goes first: no task of the listener outlives what it was given.
    app::Runtime runtime{2, 1};
    app::CoreServices core{runtime, shell, desktop, state};
};

TEST_F(BrowserSignIn, TheSignInPageGetsTheCallbackAndANonce) {
    const BrowserSsoStartInfo info = start();
    EXPECT_TRUE(std::regex_match(info.state_nonce, std::regex("bvs_[0-9a-hjkmnp-tv-z]{26}"))) << info.state_nonce;
    EXPECT_GT(info.callback_port, 0);
    EXPECT_EQ(info.auth_url, service.url("") + "/auth-callback?redirect=http%3A%2F%2F127.0.0.1%3A" +
                                 std::to_string(info.callback_port) + "%2Fauth%2Fcallback%3Fstate%3D" + info.state_nonce +
                                 "&brand=brevonix");
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0], (std::pair<std::string, std::string>{"open_uri", info.auth_url}));
    EXPECT_TRUE(pending());
    EXPECT_NE(start().state_nonce, info.state_nonce);
}

TEST_F(BrowserSignIn, IconRequestsWaitAndACallbackOnAnyPathIsTaken) {
    const BrowserSsoStartInfo info = start();
    EXPECT_EQ(sign_in_exchange(info.callback_port, "/favicon.ico"), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(pending());

    // The browser's "+" is a space, trimmed away; "%2B" is the token's own plus.
    const std::string page = callback(info, "/", "&token=+tok%2B1+&cookieName=%20sid.session_token");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ")) << page;
    EXPECT_NE(page.find("\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n<!doctype html>"), std::string::npos);
    EXPECT_NE(page.find("<h1>已成功登录翠隼桌面端</h1>"), std::string::npos);
    EXPECT_NE(page.find("当前账号：n@example.com。您可以直接关闭此标签页返回翠隼。"), std::string::npos);
    const std::size_t body = page.find("\r\n\r\n") + 4;
    EXPECT_NE(page.find("Content-Length: " + std::to_string(page.size() - body) + "\r\n"), std::string::npos);

    const auto stored = cloud_compute::load_compute_gateway_config(dir.path());
    EXPECT_EQ(stored.kavrino_session_token, "tok+1");
    EXPECT_EQ(stored.kavrino_cookie_name, "sid.session_token");
    {
        std::lock_guard lock(shell.mu);
        ASSERT_EQ(shell.events.size(), 1u);
        EXPECT_EQ(shell.events[0].first, "account://updated");
        EXPECT_EQ(shell.events[0].second["user"]["email"], "n@example.com");
    }
    EXPECT_EQ(shell.shown, 1);
    EXPECT_TRUE(port_closes(info.callback_port)) << "one callback ends the listener";
    EXPECT_TRUE(pending_ends());
}

TEST_F(BrowserSignIn, AWrongStateOrNoTokenIsRefusedAndEndsTheListener) {
    const struct {
        std::string path;
        bool upper_case_state;
        std::string query;
    } cases[] = {
        {"/auth/callback", true, "&token=tok"},
        {"/auth/callback", false, "&token=%20%20"},
        {"/auth/callback", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const BrowserSsoStartInfo info = start();
        std::string state = info.state_nonce;
        if (c.upper_case_state) state = "BVS_" + state.substr(4);
        const std::string page = sign_in_exchange(info.callback_port, c.path + "?state=" + state + c.query);
        EXPECT_TRUE(page.starts_with("HTTP/1.1 400 Bad Request\r\n")) << page;
        EXPECT_NE(page.find("登录回传校验未通过"), std::string::npos);
        EXPECT_TRUE(port_closes(info.callback_port));
        // A right callback afterwards finds nobody.
        EXPECT_EQ(callback(info, "/auth/callback", "&token=tok"), "<refused>");
    }
    EXPECT_EQ(cloud_compute::load_compute_gateway_config(dir.path()).kavrino_session_token, "");
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(BrowserSignIn, ASilentConnectionIsDroppedAfterFiveSecondsAndTheWaitGoesOn) {
    const BrowserSsoStartInfo info = start();
    UniqueFd silent = connect_to(info.callback_port);
    ASSERT_TRUE(silent);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(read_to_end(silent.get()), "") << "closed without an answer";
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 8s);
    EXPECT_TRUE(callback(info, "/auth/callback", "&token=tok%2B1&cookieName=sid.session_token")
                    .starts_with("HTTP/1.1 200 OK"));
}

TEST_F(BrowserSignIn, TheListenerClosesAtItsDeadlineAndNothingIsAnnounced) {
    const BrowserSsoStartInfo info = start(400ms);
    EXPECT_TRUE(pending());
    EXPECT_TRUE(port_closes(info.callback_port, 3s));
    EXPECT_TRUE(pending_ends());
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(cloud_compute::load_compute_gateway_config(dir.path()).kavrino_session_token, "");
}

TEST_F(BrowserSignIn, AnEndedListenerLeavesALaterSignInPending) {
    const BrowserSsoStartInfo first = start(300ms);
    const BrowserSsoStartInfo second = start();
    EXPECT_TRUE(port_closes(first.callback_port, 3s));
    std::this_thread::sleep_for(200ms);  // the first listener's end has been handled
    EXPECT_TRUE(pending()) << "the second sign-in still waits";
    EXPECT_TRUE(connect_to(second.callback_port));
}

TEST_F(BrowserSignIn, AddressesThatCannotBeOpenedFailBeforeAnythingWaits) {
    testing::write_file(dir / "compute-gateway.json", R"({"kavrino_base_url": "no address"})");
    EXPECT_THROW(start(), AppError);
    testing::write_file(dir / "compute-gateway.json", R"({"kavrino_base_url": "file:///etc"})");
    try {
        start();
        ADD_FAILURE() << "a file address was opened";
    } catch (const AppError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("无效的登录地址：")) << e.what();
    }
    EXPECT_FALSE(pending());
    EXPECT_TRUE(desktop.calls.empty());

    // The browser that does not open fails the command; the listener still waits.
    testing::write_file(dir / "compute-gateway.json", "{}");
    desktop.fail = true;
    try {
        start();
        ADD_FAILURE() << "no failure";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "无法打开默认浏览器：no handler");
    }
    EXPECT_TRUE(pending());
}

TEST(BrowserSignInPage, TitleAndMessageAreEscaped) {
    const std::string page = build_loopback_result_html(false, "<b>&</b>", "it's \"here\"");
    EXPECT_NE(page.find("<h1>&lt;b&gt;&amp;&lt;/b&gt;</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("<p>it&#39;s &quot;here&quot;</p>"), std::string::npos);
    EXPECT_EQ(page.find("<b>&</b>"), std::string::npos);
    EXPECT_NE(page.find("background: #ef444422; color: #ef4444;"), std::string::npos);
    EXPECT_NE(page.find(">!</div>"), std::string::npos);
    const std::string ok = build_loopback_result_html(true, "t", "m");
    EXPECT_NE(ok.find("background: #10b98122; color: #10b981;"), std::string::npos);
    EXPECT_NE(ok.find(">✓</div>"), std::string::npos);
    EXPECT_EQ(text::escape_html("a&<>\"'"), "a&amp;&lt;&gt;&quot;&#39;");
}

}  // namespace
}  // namespace brevonix::account
