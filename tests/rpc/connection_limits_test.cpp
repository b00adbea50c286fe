// Requests the parser cannot read are answered, and health is answered quickly with
// thousands of idle connections open, also in a process started under a 1,024-file limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/file_io.h"
#include "rpc_fixture.h"

// POSIX leaves it to the program to declare this null-terminated array of "NAME=value" strings;
// the open-file test copies from it to build the child's environment.
extern char** environ;

namespace brevonix::rpc {
namespace {

using testing::Reply;
using testing::RpcTest;

class UnreadableRequestTest : public RpcTest {};

TEST_F(UnreadableRequestTest, MalformedRequestsGet400AndOversizedHeadsGet431) {
    const std::string host = "Host: 127.0.0.1\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        unsigned status;
        const char* text;
    };
    // The first three cases break the syntax and get 400. The last is well formed but too long:
    // its filler alone is 70 * 1024 = 71,680 bytes, past the 65,536 of 64 KiB, so it gets 431.
    const Case cases[] = {
        {"not a request line", "HELLO\r\n\r\n", 400, "Malformed request"},
        {"a header line without a colon", "GET /v1/health HTTP/1.1\r\n" + host + "Broken header\r\n\r\n", 400,
         "Malformed request"},
        {"a bad chunk", "POST /v1/assets/search HTTP/1.1\r\n" + host +
                            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         400, "Malformed request"},
        {"a head over 64 KiB", "GET /v1/health HTTP/1.1\r\n" + host + "X-Filler: " + std::string(70 * 1024, 'f') +
                                   "\r\n\r\n",
         431, "Request header fields too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection for each case, since the expected reply says "Connection: close" and
        // the socket cannot carry another request.
        testing::HttpConnection connection(port_);
        connection.send_raw(c.bytes);
        Reply r = connection.read_reply();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.text);
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.header("connection"), "close");
    }
}

// Opens `count` connections that never send anything.
std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> open_idle(boost::asio::io_context& io, std::uint16_t port,
                                                                     int count) {
    // The sockets stay open as long as this vector lives, and they refer to `io`, so a caller must
    // declare the io_context before the result to have it destroyed after them.
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> out;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<boost::asio::ip::tcp::socket>(io);
        // A blocking connect that throws on failure. It can return once the kernel has finished
        // the handshake, before the server has accepted the connection, which is why
        // slowest_health starts with an untimed request.
        s->connect({boost::asio::ip::make_address("127.0.0.1"), port});
        out.push_back(std::move(s));
    }
    return out;
}

// The slowest of a few health requests made one after the other, once a first one has been
// answered: that one waits until the server has taken every connection opened before it.
std::chrono::milliseconds slowest_health(std::uint16_t port) {
    EXPECT_EQ(testing::http_request(port, "GET", "/v1/health").status, 200u);
    std::chrono::milliseconds slowest{0};
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Reply r = testing::http_request(port, "GET", "/v1/health");
        // The cast drops the fraction, so 99.9 ms counts as 99 and still passes the check for less
        // than 100.
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(r.status, 200u);
        slowest = std::max(slowest, took);
    }
    return slowest;
}

constexpr int kIdleConnections = 2000;

class IdleConnectionsTest : public RpcTest {};

TEST_F(IdleConnectionsTest, HealthIsAnsweredBesideTwoThousandIdleConnections) {
    // Client and server ends are both in this process, so a connection takes two descriptors: 2 *
    // 2000 + 300 = 4,300, with 300 to spare for everything else.
    if (raise_open_file_limit() < 2 * kIdleConnections + 300) GTEST_SKIP() << "the open-file limit is too low here";
    boost::asio::io_context io;
    auto idle = open_idle(io, port_, kIdleConnections);
    const auto slowest = slowest_health(port_);
    std::printf("health beside %d idle connections: %lld ms at most\n", kIdleConnections,
                static_cast<long long>(slowest.count()));
    EXPECT_LT(slowest, std::chrono::milliseconds(100));
}

// The child half of the test below: run by the test program started again with this variable.
constexpr const char* kChildVariable = "BREVONIX_TEST_HEALTH_CHILD";

// Works as a small server program: it prints its port and limits on one line, then serves until
// standard input ends. The parent test below starts it, reads that line and closes the pipe to
// stop it.
TEST(HealthChildProcess, ServesHealthUntilItsInputCloses) {
    // In an ordinary run nobody closes the input for it, so without this skip the read loop below
    // could wait forever.
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs only as the child of the open-file limit test";
    const std::uint64_t limit = raise_open_file_limit();
    // Declared before the server because the router is given its address; it is then destroyed
    // after the server.
    SharedState state(SharedCoreState{});
    // Port 0 lets the system pick a free port, so the parent can learn the number only from the
    // line printed below.
    auto server = HttpServer::bind_loopback({0});
    ASSERT_TRUE(server);
    server->serve(build_rpc_router({&state, nullptr}), rpc_body_limit, HandlerMode::kInline);
    // The parent reads this line with sscanf and the same wording; change both together.
    std::printf("child serving port=%u limit=%llu cap=%zu\n", server->port(), static_cast<unsigned long long>(limit),
                server->max_connections());
    // Output to a pipe is held back in the buffer. Without the flush the parent would wait for
    // this line while the child waits for its input to close.
    std::fflush(stdout);
    char c;
    // Any bytes are thrown away; read returns 0 once the write end of the pipe is closed.
    while (::read(0, &c, 1) > 0) {
    }
    server->stop();
}

TEST(OpenFileLimit, AProcessStartedUnderTheLimitRaisesItAndStillAnswersHealth) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the child does not start children";
    // The server ends belong to the child here, so this process needs one descriptor per
    // connection: 2000 + 300 = 2,300.
    if (raise_open_file_limit() < kIdleConnections + 300) GTEST_SKIP() << "the open-file limit is too low here";
    // The child starts with a soft limit of 1,024 under a hard limit of 1,536.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string_view v = *e;
        // GTEST_ settings of the outer run, such as sharding or a report file, would otherwise
        // apply to the child too and could leave out its one test.
        if (!v.starts_with("GTEST_")) env_text.emplace_back(v);
    }
    env_text.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    // The pointers go into the strings of env_text, so they are taken after its last push_back; a
    // later one could move the strings. All of this is built before the fork, leaving the child
    // just a few system calls to make before execve.
    for (auto& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=HealthChildProcess.*";
    // Linux resolves this link to the running program, so the child is the same test binary with a
    // different filter.
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};

    int to_child[2], from_child[2];
    // O_CLOEXEC closes the original pipe ends at execve, while the dup2 copies on 0 and 1 stay
    // open. If the child kept its own copy of to_child[1], it would never see its input end.
    ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        // Set after the fork, so the parent keeps its own limit. The values survive execve, and an
        // unprivileged process can raise the soft limit no further than the hard one.
        rlimit limit{1024, 1536};
        // _exit leaves the stdio buffers copied from the parent unflushed. Codes 97 and 98 tell a
        // failed setrlimit from a failed execve in the status checked at the end.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(97);
        ::execve(argv[0], argv, envp.data());
        ::_exit(98);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    FILE* out = ::fdopen(from_child[0], "r");
    unsigned port = 0;
    unsigned long long limit = 0;
    std::size_t cap = 0;
    char line[512];
    // Skips the lines gtest prints first. If the child dies early, fgets meets the end of the
    // output and port is still 0.
    while (std::fgets(line, sizeof line, out))
        if (std::sscanf(line, "child serving port=%u limit=%llu cap=%zu", &port, &limit, &cap) == 3) break;
    ASSERT_NE(port, 0u) << "the child did not start serving";
    // The child started at 1,024, so 1,536 shows that it raised its soft limit up to the hard one.
    EXPECT_EQ(limit, 1536u);
    // The cap has to be below 768, so the 2,000 connections opened next are far more than the
    // child may hold at once.
    EXPECT_LT(cap, 1536u / 2);

    {
        // The inner scope closes the idle sockets before the child is told to stop.
        boost::asio::io_context io;
        auto idle = open_idle(io, static_cast<std::uint16_t>(port), kIdleConnections);
        const auto slowest = slowest_health(static_cast<std::uint16_t>(port));
        std::printf("health from a child capped at %zu connections, %d idle ones opened: %lld ms at most\n", cap,
                    kIdleConnections, static_cast<long long>(slowest.count()));
        EXPECT_LT(slowest, std::chrono::milliseconds(100));
    }
    ::close(to_child[1]);
    // Reads on until the child exits and its end closes, so that its last test output meets
    // neither a full pipe nor a closed one.
    while (std::fgets(line, sizeof line, out)) {
    }
    std::fclose(out);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace brevonix::rpc
