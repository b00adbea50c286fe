#include "shell/browser/browser_shell.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/command_table.h"
#include "app/window_commands.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"
#include "support/http_client.h"

namespace brevonix::shell {
namespace {

using testing::http_request;

struct BrowserShellTest : ::testing::Test {
    app::Runtime runtime{1, 2};
    BrowserShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
    std::string token, cookie, secret;

    BrowserShellTest() {
        app::register_window_commands(table);
        shell.start(dispatcher);
        token = shell.url().substr(shell.url().find("?t=") + 3);
    }

    // Opens the page as the user would and keeps what it hands out.
    void open_page() {
        auto page = http_request(shell.port(), "GET", "/?t=" + token);
        ASSERT_EQ(page.status, 200u);
        std::string set_cookie = page.headers["set-cookie"];
        cookie = set_cookie.substr(0, set_cookie.find(';'));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page.body, m, std::regex("const SECRET = \"([0-9a-f]+)\"")));
        secret = m[1];
        EXPECT_NE(page.body.find("__BREVONIX_INTERNALS__"), std::string::npos);
        EXPECT_NE(page.headers["content-security-policy"].find("nonce-"), std::string::npos);
    }

    testing::HttpReply invoke(const std::string& body, bool with_secret = true) {
        std::map<std::string, std::string> h{{"cookie", cookie}, {"content-type", "application/json"}};
        if (with_secret) h["x-brevonix-bridge"] = secret;
        return http_request(shell.port(), "POST", "/__bridge/invoke", h, body);
    }
};

TEST_F(BrowserShellTest, ThePageNeedsTheTokenAndTheLoopbackHost) {
    EXPECT_EQ(http_request(shell.port(), "GET", "/").status, 403u);
    EXPECT_EQ(http_request(shell.port(), "GET", "/?t=" + std::string(32, '0')).status, 403u);
    EXPECT_EQ(http_request(shell.port(), "GET", "/?t=" + token, {{"host", "evil.example:80"}}).status, 403u);
    open_page();
    // Once the page has its cookie, a reload without the token works, the other files load.
    EXPECT_EQ(http_request(shell.port(), "GET", "/", {{"cookie", cookie}}).status, 200u);
    EXPECT_EQ(http_request(shell.port(), "GET", "/no-such-file.js", {{"cookie", cookie}}).status, 404u);
    EXPECT_EQ(http_request(shell.port(), "GET", "/no-such-file.js").status, 403u);
}

TEST_F(BrowserShellTest, CommandsRoundTripOnlyFromThePage) {
    open_page();
    EXPECT_EQ(invoke(R"({"cmd":"cmd_open_external_url","args":{"url":"https://a.b"}})", false).status, 403u);

    auto ok = invoke(R"({"cmd":"cmd_open_external_url","args":{"url":"https://a.b"}})");
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, R"({"ok":true,"value":null})");
    ASSERT_EQ(desktop.calls.size(), 1u);

    auto refused = invoke(R"({"cmd":"cmd_open_external_url","args":{"url":"file:///etc"}})");
    EXPECT_EQ(refused.body, R"({"ok":false,"error":"仅允许在系统浏览器打开 http:// 或 https:// 链接"})");
    auto unknown = invoke(R"({"cmd":"cmd_nope","args":{}})");
    EXPECT_EQ(unknown.body, R"({"ok":false,"error":"Command cmd_nope not found"})");
    EXPECT_EQ(invoke("not json").status, 400u);
}

TEST_F(BrowserShellTest, BodiesWithoutTheCookieAndSecretAreRefusedFromTheHead) {
    open_page();
    const std::string host = "127.0.0.1:" + std::to_string(shell.port());
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    const Case cases[] = {
        {"nothing", {{"Host", host}}},
        {"the cookie alone", {{"Host", host}, {"Cookie", cookie}}},
        {"the secret alone", {{"Host", host}, {"X-Brevonix-Bridge", secret}}},
        {"a wrong secret", {{"Host", host}, {"Cookie", cookie}, {"X-Brevonix-Bridge", std::string(48, '0')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A 64 MiB body is announced and never sent: the answer comes from the head alone.
        testing::HttpConnection connection(shell.port());
        auto headers = c.headers;
        headers.emplace_back("Content-Type", "application/json");
        headers.emplace_back("Content-Length", std::to_string(64 << 20));
        connection.send("POST", "/__bridge/invoke", headers);
        auto reply = connection.read_reply();
        EXPECT_EQ(reply.status, 403u);
        EXPECT_EQ(reply.header("connection"), "close");
    }
    // The page itself still sends its calls.
    EXPECT_EQ(invoke(R"({"cmd":"cmd_nope","args":{}})").status, 200u);
}

TEST_F(BrowserShellTest, EventsStreamToThePage) {
    open_page();
    testing::HttpConnection connection(shell.port());
    connection.send("GET", "/__bridge/events?s=" + secret,
                    {{"Host", "127.0.0.1:" + std::to_string(shell.port())}, {"Cookie", cookie}});
    std::thread emitter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shell.emit("vault://assets-updated", codec::json("ast_1"));
    });
    const std::string seen = connection.read_until("ast_1");
    emitter.join();
    EXPECT_NE(seen.find(R"(data: {"event":"vault://assets-updated","payload":"ast_1"})"), std::string::npos);
}

}  // namespace
}  // namespace brevonix::shell
