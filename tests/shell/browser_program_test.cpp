// The real program in its browser shell, started as the desktop starts it: the links of the first
// launch reach the page, and signals and a later launch that come while it ends find nothing
// freed under them (the sanitizers of this build would end it with a report).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/json_codec.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "support/websocket_client.h"

namespace brevonix::shell {
namespace {

using Clock = std::chrono::steady_clock;

struct Launch {
    pid_t pid = -1;
    int out = -1;  // the program's standard output
    std::filesystem::path log;
};

class BrowserProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::mkdir((home / "run").c_str(), 0700), 0); }

    // Starts the program with a home of its own and no display; its standard error goes to a file.
    Launch launch(const std::vector<std::string>& args) {
        Launch l;
        l.log = home / ("launch-" + std::to_string(++launches) + ".log");
        int fds[2];
        if (::pipe(fds) != 0) return l;
        l.pid = ::fork();
        if (l.pid == 0) {
            ::setenv("HOME", home.path().c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            ::unsetenv("BREVONIX_HOME");
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::dup2(fds[1], 1);
            FILE* err = std::freopen(l.log.c_str(), "w", stderr);
            if (!err) ::_exit(126);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<const char*> argv{BREVONIX_PROGRAM};
            for (const auto& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            ::execv(BREVONIX_PROGRAM, const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(fds[1]);
        l.out = fds[0];
        return l;
    }

    // The address the program prints once it serves, or empty.
    static std::string address_of(const Launch& l, double seconds) {
        const auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
        std::string seen;
        while (Clock::now() < give_up) {
            pollfd p{l.out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(l.out, buf, sizeof buf);
            if (n <= 0) return {};
            seen.append(buf, static_cast<std::size_t>(n));
            std::smatch m;
            if (std::regex_search(seen, m, std::regex("(http://127\\.0\\.0\\.1:[0-9]+/\\?t=[0-9a-f]+)\n"))) return m[1];
        }
        return {};
    }

    // The exit status, or -1 when the program did not end in time.
    static int wait_exit(const Launch& l, double seconds) {
        const auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (::waitpid(l.pid, &status, WNOHANG) == 0) {
            if (Clock::now() > give_up) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    static void end(const Launch& l) {
        ::kill(l.pid, SIGTERM);
        if (wait_exit(l, 30) < 0) {
            ::kill(l.pid, SIGKILL);
            ::waitpid(l.pid, nullptr, 0);
        }
    }

    testing::TempDir home;
    int launches = 0;
};

// Reads the page's socket until `needle` shows; what was read.
std::string read_events_until(std::uint16_t port, const std::string& cookie, const std::string& secret,
                              const std::string& needle, double seconds) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    testing::WebSocketClient page(port, origin.substr(7), "/__bridge/socket?s=" + secret,
                                  {{"Cookie", cookie}, {"Origin", origin}});
    const auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
    std::string seen;
    while (page.connected() && seen.find(needle) == std::string::npos && Clock::now() < give_up) {
        if (auto message = page.read(std::chrono::milliseconds(100))) seen += *message + "\n";
    }
    return seen;
}

bool sanitizer_report_in(const std::filesystem::path& log) {
    const std::string text = testing::read_file(log);
    return text.find("Sanitizer") != std::string::npos || text.find("runtime error") != std::string::npos;
}

TEST_F(BrowserProgramTest, TheFirstLaunchsLinkReachesThePageOnceItListens) {
    Launch studio = launch({"--browser", "brevonix://asset/ast_42"});
    ASSERT_GT(studio.pid, 0);
    const std::string url = address_of(studio, 120);
    ASSERT_FALSE(url.empty()) << testing::read_file(studio.log);
    const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    const std::string target = url.substr(url.find('/', 7));

    auto page = testing::http_request(port, "GET", target);
    ASSERT_EQ(page.status, 200u);
    const std::string cookie = page.headers["set-cookie"].substr(0, page.headers["set-cookie"].find(';'));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page.body, m, std::regex("const SECRET = \"([0-9a-f]+)\"")));
    const std::string events = read_events_until(port, cookie, m[1], "ast_42", 30);
    EXPECT_NE(events.find(R"({"event":"vault://focus-asset","payload":"ast_42"})"), std::string::npos) << events;

    end(studio);
    EXPECT_FALSE(sanitizer_report_in(studio.log)) << testing::read_file(studio.log);
}

// What the companion agent-bridge program does: it finds the studio through `control.json` and
// calls the agent routes with the token written there; the program's own tool runner answers.
TEST_F(BrowserProgramTest, AgentsReachTheVaultThroughTheControlFile) {
    Launch studio = launch({"--browser"});
    ASSERT_GT(studio.pid, 0);
    ASSERT_FALSE(address_of(studio, 120).empty()) << testing::read_file(studio.log);
    const auto control = codec::json::parse(testing::read_file(home / "config" / "brevonix" / "control.json"));
    const auto port = control.at("port").get<std::uint16_t>();
    const std::map<std::string, std::string> auth = {{"Authorization", "Bearer " + control.at("mcp_token").get<std::string>()},
                                                     {"Content-Type", "application/json"}};
    const auto tools = testing::http_request(port, "GET", "/v1/mcp/tools", auth);
    EXPECT_EQ(tools.status, 200u) << tools.body;
    EXPECT_NE(tools.body.find(R"("name":"local_image_process")"), std::string::npos) << tools.body;
    const auto call = testing::http_request(port, "POST", "/v1/mcp/call", auth,
                                            R"({"tool":"vault_query","arguments":{"limit":1},"client_name":"probe"})");
    EXPECT_EQ(call.status, 200u);
    EXPECT_EQ(call.body.rfind(R"({"ok":true,"content":{"count":)", 0), 0u) << call.body;
    end(studio);
    EXPECT_FALSE(std::filesystem::exists(home / "config" / "brevonix" / "control.json"));
    EXPECT_FALSE(sanitizer_report_in(studio.log)) << testing::read_file(studio.log);
}

TEST_F(BrowserProgramTest, ALaterLaunchPrintsAFreshAddressThatWorksOnce) {
    Launch studio = launch({"--browser"});
    ASSERT_GT(studio.pid, 0);
    const std::string first = address_of(studio, 120);
    ASSERT_FALSE(first.empty()) << testing::read_file(studio.log);
    const auto port = static_cast<std::uint16_t>(std::stoi(first.substr(first.rfind(':') + 1)));
    const auto target_of = [](const std::string& url) { return url.substr(url.find('/', 7)); };
    ASSERT_EQ(testing::http_request(port, "GET", target_of(first)).status, 200u);

    // A later launch ends at once and shows a new address on its own output.
    Launch later = launch({"--browser"});
    const std::string fresh = address_of(later, 30);
    EXPECT_EQ(wait_exit(later, 30), 0) << testing::read_file(later.log);
    ASSERT_FALSE(fresh.empty()) << testing::read_file(later.log);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh.substr(0, fresh.find('?')), first.substr(0, first.find('?')));
    EXPECT_EQ(testing::http_request(port, "GET", target_of(first)).status, 403u);
    auto page = testing::http_request(port, "GET", target_of(fresh));
    EXPECT_EQ(page.status, 200u);
    EXPECT_NE(page.body.find("const SECRET = \""), std::string::npos);
    EXPECT_EQ(testing::http_request(port, "GET", target_of(fresh)).status, 403u);

    // Neither address stands in the studio's diagnostics.
    end(studio);
    const std::string log = testing::read_file(studio.log);
    EXPECT_EQ(log.find(first.substr(first.find("?t="))), std::string::npos) << log;
    EXPECT_EQ(log.find(fresh.substr(fresh.find("?t="))), std::string::npos) << log;
}

TEST_F(BrowserProgramTest, SignalsAndALaunchWhileEndingFindNothingFreed) {
    Launch first = launch({"--browser"});
    ASSERT_GT(first.pid, 0);
    ASSERT_FALSE(address_of(first, 120).empty()) << testing::read_file(first.log);

    // The first signal starts the end; more signals and a later launch come while it ends.
    ::kill(first.pid, SIGTERM);
    Launch later = launch({"--browser", "brevonix://asset/ast_7"});
    const auto storm_end = Clock::now() + std::chrono::milliseconds(1500);
    int status = -1;
    while ((status = wait_exit(first, 0)) < 0 && Clock::now() < storm_end) {
        ::kill(first.pid, SIGTERM);
        ::kill(first.pid, SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status < 0) status = wait_exit(first, 30);
    EXPECT_EQ(status, 0) << testing::read_file(first.log);
    EXPECT_FALSE(sanitizer_report_in(first.log)) << testing::read_file(first.log);

    // The later launch either handed its link to the first before it stopped listening, or
    // waited for it to go and became the studio.
    int later_status = wait_exit(later, 5);
    if (later_status < 0) {
        ASSERT_FALSE(address_of(later, 120).empty()) << testing::read_file(later.log);
        end(later);
        later_status = 0;
    }
    EXPECT_EQ(later_status, 0) << testing::read_file(later.log);
    EXPECT_FALSE(sanitizer_report_in(later.log)) << testing::read_file(later.log);
}

}  // namespace
}  // namespace brevonix::shell
