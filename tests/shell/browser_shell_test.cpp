#include "shell/browser/browser_shell.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/command_table.h"
#include "app/media_commands.h"
#include "app/window_commands.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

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
        app::register_media_commands(table);
        shell.start(dispatcher);
        token = token_of(shell.new_address());
    }

    static std::string token_of(const std::string& address) { return address.substr(address.find("?t=") + 3); }

    // The bridge key a page answer carries, or "".
    static std::string secret_in(const std::string& page) {
        std::smatch m;
        return std::regex_search(page, m, std::regex("SECRET = \"([0-9a-f]+)\"")) ? std::string(m[1]) : std::string();
    }

    // Opens the page as the user would and keeps what it hands out.
    void open_page() {
        auto page = http_request(shell.port(), "GET", "/?t=" + token);
        ASSERT_EQ(page.status, 200u);
        std::string set_cookie = page.headers["set-cookie"];
        cookie = set_cookie.substr(0, set_cookie.find(';'));
        ASSERT_FALSE(cookie.empty());
        secret = secret_in(page.body);
        ASSERT_FALSE(secret.empty());
        EXPECT_NE(page.body.find("sessionStorage.setItem"), std::string::npos);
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
    EXPECT_EQ(http_request(shell.port(), "GET", "/?t=").status, 403u);
    // A request for a foreign host does not spend the token.
    EXPECT_EQ(http_request(shell.port(), "GET", "/?t=" + token, {{"host", "evil.example:80"}}).status, 403u);
    open_page();
    EXPECT_EQ(http_request(shell.port(), "GET", "/no-such-file.js", {{"cookie", cookie}}).status, 404u);
    EXPECT_EQ(http_request(shell.port(), "GET", "/no-such-file.js").status, 403u);
}

TEST_F(BrowserShellTest, AnAddressWorksOnceAndEachNewOneOnceMore) {
    open_page();
    // The same address again, as another browser would open it: refused, with the way out.
    auto again = http_request(shell.port(), "GET", "/?t=" + token);
    EXPECT_EQ(again.status, 403u);
    EXPECT_NE(again.body.find("brevonix --browser"), std::string::npos) << again.body;
    EXPECT_EQ(secret_in(again.body), "");
    EXPECT_EQ(again.header("set-cookie"), "");

    // Fresh addresses each work once, in any order, and hand out the same key.
    const std::string second = token_of(shell.new_address()), third = token_of(shell.new_address());
    EXPECT_NE(second, token);
    EXPECT_NE(second, third);
    for (const std::string& t : {third, second}) {
        auto page = http_request(shell.port(), "GET", "/?t=" + t);
        EXPECT_EQ(page.status, 200u);
        EXPECT_EQ(secret_in(page.body), secret);
        EXPECT_EQ(http_request(shell.port(), "GET", "/?t=" + t).status, 403u);
    }

    // Addresses never opened lapse, oldest first, once sixteen newer ones wait.
    const std::string stale = token_of(shell.new_address());
    std::string newest;
    for (int i = 0; i < 16; ++i) newest = token_of(shell.new_address());
    EXPECT_EQ(http_request(shell.port(), "GET", "/?t=" + stale).status, 403u);
    EXPECT_EQ(http_request(shell.port(), "GET", "/?t=" + newest).status, 200u);
}

// A cookie leaks to every server on this host; replayed without the token it opens nothing.
TEST_F(BrowserShellTest, TheCookieAloneGetsNoKeyAndRunsNoCommand) {
    open_page();
    testing::TempDir dir;
    const auto target = dir / "written.txt";
    const std::string write_call =
        R"({"cmd":"cmd_write_base64_file","args":{"destPath":")" + target.string() + R"(","dataBase64":"aGk="}})";

    // A reload, with or without the spent token: the page, its cookie untouched, and no key.
    for (const std::string& path : {std::string("/"), std::string("/index.html"), "/?t=" + token}) {
        auto reload = http_request(shell.port(), "GET", path, {{"cookie", cookie}});
        EXPECT_EQ(reload.status, 200u) << path;
        EXPECT_EQ(reload.body.find(secret), std::string::npos) << path;
        EXPECT_EQ(secret_in(reload.body), "") << path;
        EXPECT_NE(reload.body.find("sessionStorage.getItem"), std::string::npos) << path;
        EXPECT_EQ(reload.header("set-cookie"), "") << path;
    }
    EXPECT_EQ(http_request(shell.port(), "GET", "/__bridge/no-key", {{"cookie", cookie}}).status, 403u);

    // With the cookie and no key (or a wrong one), the bridge runs nothing and streams nothing.
    for (const std::string& key : {std::string(), std::string(secret.size(), '0'), secret.substr(1)}) {
        std::map<std::string, std::string> h{{"cookie", cookie}, {"content-type", "application/json"}};
        if (!key.empty()) h["x-brevonix-bridge"] = key;
        EXPECT_EQ(http_request(shell.port(), "POST", "/__bridge/invoke", h, write_call).status, 403u);
        EXPECT_EQ(http_request(shell.port(), "GET", "/__bridge/events?s=" + key, {{"cookie", cookie}}).status, 403u);
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    // The key without the cookie is refused as well.
    EXPECT_EQ(http_request(shell.port(), "POST", "/__bridge/invoke", {{"x-brevonix-bridge", secret}}, write_call).status,
              403u);
    EXPECT_FALSE(std::filesystem::exists(target));

    // The page that had the address still runs the command.
    auto ok = invoke(write_call);
    EXPECT_EQ(ok.body, R"({"ok":true,"value":null})");
    EXPECT_EQ(testing::read_file(target), "hi");
}

TEST_F(BrowserShellTest, NoAnswerMayBeFramed) {
    auto first = http_request(shell.port(), "GET", "/?t=" + token);
    ASSERT_EQ(first.status, 200u);
    cookie = first.header("set-cookie").substr(0, first.header("set-cookie").find(';'));
    const testing::HttpReply answers[] = {
        first,
        http_request(shell.port(), "GET", "/", {{"cookie", cookie}}),
        http_request(shell.port(), "GET", "/?t=" + token),
        http_request(shell.port(), "GET", "/__bridge/no-key"),
    };
    for (const auto& a : answers) EXPECT_EQ(a.header("x-frame-options"), "DENY") << a.status << a.body.substr(0, 80);
    for (int i : {0, 1})
        EXPECT_NE(answers[i].header("content-security-policy").find("frame-ancestors 'none'"), std::string::npos);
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


TEST_F(BrowserShellTest, StoppingEndsThePageStreamsAndLetsNoCallThroughAfterwards) {
    // The program stops serving before the dispatcher and its pools go: a page still connected
    // must neither hold the stop up nor get a call through once it returned.
    open_page();
    testing::HttpConnection stream(shell.port());
    stream.send("GET", "/__bridge/events?s=" + secret,
                {{"Host", "127.0.0.1:" + std::to_string(shell.port())}, {"Cookie", cookie}});
    (void)stream.read_until("\r\n\r\n");
    shell.stop_serving();
    bool answered = false;
    try {
        answered = invoke(R"({"cmd":"cmd_open_external_url","args":{"url":"https://a.b"}})").status != 0;
    } catch (const std::exception&) {
        // refused: nothing listens any more
    }
    EXPECT_FALSE(answered);
    EXPECT_TRUE(desktop.calls.empty());
    shell.stop_serving();  // again, as the destructor does
}

}  // namespace
}  // namespace brevonix::shell
