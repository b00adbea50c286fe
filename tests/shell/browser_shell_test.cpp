#include "shell/browser/browser_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "app/command_table.h"
#include "app/media_commands.h"
#include "app/window_commands.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "platform/restart.h"
#include "support/fake_shell.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "support/websocket_client.h"

namespace brevonix::shell {
namespace {

using testing::http_request;
using testing::WebSocketClient;
using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

// The shell, a command table and a page's key. `start` serves it with the table as it stands.
struct BrowserShellBase : ::testing::Test {
    app::Runtime runtime{1, 12};
    BrowserShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
    std::string token, cookie, secret;

    void start(std::function<void()> on_page_connected = {}) {
        shell.start(dispatcher, std::move(on_page_connected));
        token = token_of(shell.new_address());
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(shell.port()); }
    std::string origin() const { return "http://" + host(); }

    // The page's socket as its script opens it; a test may spoil the key, the host or the headers.
    std::unique_ptr<WebSocketClient> open_socket(const std::string& key, const std::string& with_host,
                                                 const Headers& headers) {
        return std::make_unique<WebSocketClient>(shell.port(), with_host, "/__bridge/socket?s=" + key, headers);
    }
    std::unique_ptr<WebSocketClient> open_socket() {
        return open_socket(secret, host(), {{"Cookie", cookie}, {"Origin", origin()}});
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

    // Sends one call and returns its answer; other messages that come first are skipped.
    static std::string call(WebSocketClient& page, const std::string& id, const std::string& command_and_args) {
        page.send(R"({"id":)" + id + "," + command_and_args + "}");
        const std::string prefix = R"({"id":)" + id + ",";
        while (auto message = page.read()) {
            if (message->starts_with(prefix)) return *message;
        }
        return "no answer";
    }
};

struct BrowserShellTest : BrowserShellBase {
    BrowserShellTest() {
        app::register_window_commands(table);
        app::register_media_commands(table);
        start();
    }
};

TEST_F(BrowserShellTest, ARestartEndsTheWaitAndIsLeftForTheEntryPoint) {
    EXPECT_FALSE(platform::restart_requested());
    std::thread restarter([&] { shell.request_restart(); });
    EXPECT_EQ(shell.wait_for_exit(), 0);
    restarter.join();
    EXPECT_TRUE(platform::restart_requested());
}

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
        R"("cmd":"cmd_write_base64_file","args":{"destPath":")" + target.string() + R"(","dataBase64":"aGk="})";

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
    EXPECT_FALSE(std::filesystem::exists(target));

    // The page that had the address still runs the command.
    auto page = open_socket();
    ASSERT_TRUE(page->connected()) << page->refused;
    EXPECT_EQ(call(*page, "1", write_call), R"({"id":1,"ok":true,"value":null})");
    EXPECT_EQ(testing::read_file(target), "hi");
}

// WebSockets are not covered by CORS: a page of any origin may try this port with its cookie.
TEST_F(BrowserShellTest, OnlyTheStudiosOwnPageGetsTheSocket) {
    open_page();
    const std::string port = std::to_string(shell.port());
    const std::string other_port = std::to_string(shell.port() == 65535 ? 1 : shell.port() + 1);
    struct Case {
        const char* what;
        std::string key;
        std::string host;
        Headers headers;
    };
    const Case refused[] = {
        {"no origin", secret, host(), {{"Cookie", cookie}}},
        {"another site's page", secret, host(), {{"Cookie", cookie}, {"Origin", "http://evil.example"}}},
        {"another port's page", secret, host(), {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:" + other_port}}},
        {"a secure origin", secret, host(), {{"Cookie", cookie}, {"Origin", "https://127.0.0.1:" + port}}},
        {"an opaque origin", secret, host(), {{"Cookie", cookie}, {"Origin", "null"}}},
        {"a foreign host", secret, "evil.example:" + port, {{"Cookie", cookie}, {"Origin", origin()}}},
        {"no cookie", secret, host(), {{"Origin", origin()}}},
        {"a wrong cookie", secret, host(), {{"Cookie", "brevonix_session=" + std::string(48, '0')}, {"Origin", origin()}}},
        {"no key", "", host(), {{"Cookie", cookie}, {"Origin", origin()}}},
        {"a wrong key", std::string(secret.size(), '0'), host(), {{"Cookie", cookie}, {"Origin", origin()}}},
        {"a shortened key", secret.substr(1), host(), {{"Cookie", cookie}, {"Origin", origin()}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        auto page = open_socket(c.key, c.host, c.headers);
        EXPECT_FALSE(page->connected());
        EXPECT_EQ(page->refused, 403u);
    }
    // Both loopback names of the page are its own.
    for (const std::string& name : {std::string("127.0.0.1"), std::string("localhost")}) {
        auto page = open_socket(secret, name + ":" + port, {{"Cookie", cookie}, {"Origin", "http://" + name + ":" + port}});
        ASSERT_TRUE(page->connected()) << name << " " << page->refused;
        EXPECT_EQ(call(*page, "7", R"("cmd":"cmd_nope","args":{})"),
                  R"({"id":7,"ok":false,"error":"Command cmd_nope not found"})");
    }
    // The socket's address asked for without an upgrade opens nothing.
    auto plain = http_request(shell.port(), "GET", "/__bridge/socket?s=" + secret,
                              {{"cookie", cookie}, {"origin", origin()}});
    EXPECT_EQ(plain.status, 400u);
    EXPECT_EQ(plain.header("x-frame-options"), "DENY");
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

TEST_F(BrowserShellTest, CommandsRoundTripOverTheSocket) {
    open_page();
    auto page = open_socket();
    ASSERT_TRUE(page->connected()) << page->refused;

    EXPECT_EQ(call(*page, "1", R"("cmd":"cmd_open_external_url","args":{"url":"https://a.b"})"),
              R"({"id":1,"ok":true,"value":null})");
    ASSERT_EQ(desktop.calls.size(), 1u);
    // The answers keep the caller's id as it was sent, and the error texts of the commands.
    EXPECT_EQ(call(*page, R"("a-2")", R"("cmd":"cmd_open_external_url","args":{"url":"file:///etc"})"),
              R"({"id":"a-2","ok":false,"error":"仅允许在系统浏览器打开 http:// 或 https:// 链接"})");
    EXPECT_EQ(call(*page, "3", R"("cmd":"cmd_open_external_url","args":{})"),
              R"({"id":3,"ok":false,"error":"invalid args `url` for command `cmd_open_external_url`: command cmd_open_external_url missing required key url"})");
    EXPECT_EQ(call(*page, "4", R"("cmd":"shell:open_file_dialog","args":{})"),
              R"({"id":4,"ok":false,"error":"ShellError: file dialogs are not available in the browser"})");
    EXPECT_EQ(call(*page, "5", R"("args":{})"), R"({"id":5,"ok":false,"error":"ShellError: malformed bridge call"})");
    EXPECT_EQ(desktop.calls.size(), 1u);
    // A message no answer could be addressed to ends the socket.
    page->send("not json");
    EXPECT_TRUE(page->ended_within(5s));
}

// A call carries what the page sends (files read in the browser among it) up to 64 MiB.
TEST_F(BrowserShellTest, ACallMayCarry64MiBAndNoMore) {
    open_page();
    auto page = open_socket();
    ASSERT_TRUE(page->connected()) << page->refused;
    // The head of a whole text message of `length` bytes, masked with a key of zeros (so that
    // the payload goes as it is).
    const auto frame_head = [](std::uint64_t length) {
        std::string head = "\x81\xff";
        for (int shift = 56; shift >= 0; shift -= 8) head += static_cast<char>((length >> shift) & 0xff);
        return head + std::string(4, '\0');
    };
    // Past the 16 MiB a socket takes by default.
    const std::string large = R"({"id":1,"cmd":"cmd_nope","args":{"pad":")" + std::string(17 << 20, 'x') + R"("}})";
    page->send_raw(frame_head(large.size()) + large);
    // 17 MiB through the sanitised server takes seconds on a busy machine.
    EXPECT_EQ(page->read(std::chrono::seconds(60)), R"({"id":1,"ok":false,"error":"Command cmd_nope not found"})");

    // One byte more than 64 MiB ends the socket at the frame's head: a server that took it
    // would wait for the payload instead.
    page->send_raw(frame_head((64ull << 20) + 1));
    EXPECT_TRUE(page->ended_within(10s));
}

// The page's calls all share its socket: a short call is answered while long ones still run.
struct BrowserShellSlowCallsTest : BrowserShellBase {
    std::mutex mu;
    std::condition_variable changed;
    int running = 0;
    bool released = false;

    BrowserShellSlowCallsTest() {
        table.add({"cmd_test_slow", app::CommandMode::Async, {app::arg<int>("n")}, app::kNoState,
                   [this](app::CommandContext&, const app::CommandArgs& args) {
                       std::unique_lock lock(mu);
                       ++running;
                       changed.notify_all();
                       changed.wait(lock, [this] { return released; });
                       return codec::ojson(args.get<int>("n"));
                   }});
        table.add({"cmd_test_fast", app::CommandMode::Sync, {}, app::kNoState,
                   [](app::CommandContext&, const app::CommandArgs&) { return codec::ojson("fast"); }});
        start();
    }
    // The slow commands use this fixture's members: they end before the members go.
    ~BrowserShellSlowCallsTest() override {
        release();
        runtime.drain();
    }

    void release() {
        std::lock_guard lock(mu);
        released = true;
        changed.notify_all();
    }
};

TEST_F(BrowserShellSlowCallsTest, AShortCallIsAnsweredWhileTenLongOnesRun) {
    open_page();
    auto page = open_socket();
    ASSERT_TRUE(page->connected()) << page->refused;
    for (int i = 1; i <= 10; ++i)
        page->send(R"({"id":)" + std::to_string(i) + R"(,"cmd":"cmd_test_slow","args":{"n":)" + std::to_string(i * 10) + "}}");
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [this] { return running == 10; })) << running << " of 10 started";
    }
    const auto sent = std::chrono::steady_clock::now();
    page->send(R"({"id":11,"cmd":"cmd_test_fast","args":{}})");
    EXPECT_EQ(page->read(1s), R"({"id":11,"ok":true,"value":"fast"})");
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);

    release();
    std::set<std::string> answers;
    for (int i = 0; i < 10; ++i)
        if (auto answer = page->read()) answers.insert(*answer);
    std::set<std::string> expected;
    for (int i = 1; i <= 10; ++i)
        expected.insert(R"({"id":)" + std::to_string(i) + R"(,"ok":true,"value":)" + std::to_string(i * 10) + "}");
    EXPECT_EQ(answers, expected);
}

// The server runs its handlers on a pool of sixteen threads: an open socket must take none.
TEST_F(BrowserShellTest, OpenSocketsHoldNoThreadWhileIdle) {
    open_page();
    std::vector<std::unique_ptr<WebSocketClient>> pages;
    for (int i = 0; i < 24; ++i) {
        pages.push_back(open_socket());
        ASSERT_TRUE(pages.back()->connected()) << i << " " << pages.back()->refused;
    }
    EXPECT_EQ(http_request(shell.port(), "GET", "/", {{"cookie", cookie}}).status, 200u);
    for (auto& page : pages)
        EXPECT_EQ(call(*page, "1", R"("cmd":"cmd_nope","args":{})"),
                  R"({"id":1,"ok":false,"error":"Command cmd_nope not found"})");
}

TEST_F(BrowserShellTest, NoRequestCarriesABodyWhoeverSendsIt) {
    open_page();
    struct Case {
        const char* what;
        Headers headers;
    };
    const Case cases[] = {
        {"nothing", {{"Host", host()}}},
        {"the cookie", {{"Host", host()}, {"Cookie", cookie}}},
        {"the cookie and the key", {{"Host", host()}, {"Cookie", cookie}, {"X-Brevonix-Bridge", secret}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A 64 MiB body is announced and never sent: the answer comes from the head alone.
        testing::HttpConnection connection(shell.port());
        auto headers = c.headers;
        headers.emplace_back("Content-Type", "application/json");
        headers.emplace_back("Content-Length", std::to_string(64 << 20));
        connection.send("POST", "/__bridge/socket", headers);
        auto reply = connection.read_reply();
        EXPECT_EQ(reply.status, 413u);
        EXPECT_EQ(reply.header("connection"), "close");
    }
}

struct BrowserShellEventsTest : BrowserShellBase {
    std::atomic<int> hook_runs{0};

    BrowserShellEventsTest() {
        start([this] {
            ++hook_runs;
            shell.emit("vault://focus-asset", codec::json("ast_first"));
        });
    }
};

TEST_F(BrowserShellEventsTest, EveryPageGetsEveryEventInOrder) {
    open_page();
    const app::PluginWindowRequest window{"plugin-e2e", "http://127.0.0.1:1/p.html", "P", 320, 200};
    EXPECT_THROW(shell.open_plugin_window(window), std::exception);

    // The first page gets what the hook sends as it connects; the hook runs for it alone.
    auto first = open_socket();
    ASSERT_TRUE(first->connected()) << first->refused;
    EXPECT_EQ(first->read(), R"({"event":"vault://focus-asset","payload":"ast_first"})");
    auto second = open_socket();
    ASSERT_TRUE(second->connected()) << second->refused;
    EXPECT_EQ(call(*second, "1", R"("cmd":"cmd_nope","args":{})").substr(0, 8), R"({"id":1,)");
    EXPECT_EQ(hook_runs.load(), 1);

    // Events from several threads at once reach both pages in one and the same order.
    std::vector<std::thread> emitters;
    for (int t = 0; t < 4; ++t)
        emitters.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) shell.emit("vault://assets-updated", codec::json(t * 100 + i));
        });
    for (auto& e : emitters) e.join();
    shell.open_plugin_window(window);
    std::vector<std::string> seen[2];
    for (int p = 0; p < 2; ++p) {
        WebSocketClient& page = p == 0 ? *first : *second;
        for (int i = 0; i < 101; ++i)
            if (auto m = page.read()) seen[p].push_back(*m);
        ASSERT_EQ(seen[p].size(), 101u) << "page " << p;
    }
    EXPECT_EQ(seen[0], seen[1]);
    for (int t = 0; t < 4; ++t) {
        // Each thread's own events keep the order it sent them in.
        int last = -1;
        for (const auto& m : seen[0]) {
            auto payload = codec::json::parse(m)["payload"];
            if (!payload.is_number() || payload.get<int>() / 100 != t) continue;
            EXPECT_GT(payload.get<int>(), last);
            last = payload.get<int>();
        }
        EXPECT_EQ(last, t * 100 + 24);
    }
    EXPECT_EQ(seen[0].back(),
              R"({"event":"plugin://open-window","payload":{"height":200,"label":"plugin-e2e","title":"P","url":"http://127.0.0.1:1/p.html","width":320}})");

    // Once the pages have gone, a window has nowhere to open.
    first.reset();
    second.reset();
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < give_up) {
        try {
            shell.open_plugin_window(window);
            std::this_thread::sleep_for(20ms);
        } catch (const std::exception&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
}

TEST_F(BrowserShellTest, StoppingClosesThePageSocketsAndLetsNoCallThroughAfterwards) {
    // The program stops serving before the dispatcher and its pools go: a page still connected
    // must neither hold the stop up nor get a call through once it returned.
    open_page();
    auto page = open_socket();
    ASSERT_TRUE(page->connected()) << page->refused;
    const auto before = std::chrono::steady_clock::now();
    shell.stop_serving();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(page->ended_within(5s));
    bool sent = true;
    try {
        page->send(R"({"id":1,"cmd":"cmd_open_external_url","args":{"url":"https://a.b"}})");
    } catch (const std::exception&) {
        sent = false;
    }
    EXPECT_FALSE(sent);
    EXPECT_FALSE(open_socket()->connected());
    EXPECT_TRUE(desktop.calls.empty());
    shell.emit("vault://assets-updated", codec::json("after"));  // nowhere to go, and no harm
    shell.stop_serving();  // again, as the destructor does
}

}  // namespace
}  // namespace brevonix::shell
