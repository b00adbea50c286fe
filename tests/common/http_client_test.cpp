/*
 * Runs the HTTP client against a loopback server whose handlers write raw bytes to the socket,
 * which lets a test stall, overrun or never finish an answer. The fixture's fault_of turns a
 * thrown HttpFailure into a fault and an elapsed time; tests that expect an answer call send
 * directly. Handlers are registered before the server starts. Where several limits could end an
 * exchange, the elapsed time or the byte count shows that the intended one did.
 */
#include "common/http_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace brevonix::http_client {
namespace {

using testing::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

// Holds the connection open without a byte more until the client hangs up, so that the
// one-at-a-time server can take the next request.
void hold_open(int fd, LoopbackHttpServer& s) {
    char buf[512];
    while (!s.stopping()) {
        pollfd p{fd, POLLIN, 0};
        // The 5 ms poll keeps the loop coming back to stopping(), so a client that never hangs up
        // cannot block the server's shutdown. Bytes that arrive are thrown away; a recv result of
        // 0 or less means the peer closed or the socket failed.
        if (::poll(&p, 1, 5) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
}

// The head may carry the start of a body too. It is captured by value because the handler runs
// after this call has returned.
LoopbackHttpServer::Handler head_then_silence(const std::string& head) {
    return [head](int fd, LoopbackHttpServer& s) {
        LoopbackHttpServer::send_all(fd, head);
        hold_open(fd, s);
    };
}

LoopbackHttpServer::Handler endless_chunks(std::chrono::milliseconds pause = {}) {
    return [pause](int fd, LoopbackHttpServer& s) {
        LoopbackHttpServer::send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Chunk sizes are hexadecimal: 400 is 1024 bytes. No zero-length chunk is ever sent, so
        // the body has no regular end, and the loop stops when the server is stopping or a send
        // fails.
        const std::string chunk = "400\r\n" + std::string(1024, 'a') + "\r\n";
        while (!s.stopping() && LoopbackHttpServer::send_all(fd, chunk))
            if (pause.count()) std::this_thread::sleep_for(pause);
    };
}

class HttpClientTest : public ::testing::Test {
protected:
    // The fault the request fails with, and how long it took.
    std::pair<std::optional<HttpFault>, Clock::duration> fault_of(const Request& r) {
        const auto start = Clock::now();
        try {
            client().send(r);
        } catch (const HttpFailure& f) {
            return {f.fault(), Clock::now() - start};
        }
        return {std::nullopt, Clock::now() - start};
    }
    // The base ends in a slash and the request paths begin with one; the first test expects a
    // single slash in the request line.
    Client client() const { return Client("http://127.0.0.1:" + std::to_string(server.port()) + "/"); }

    LoopbackHttpServer server;
};

TEST_F(HttpClientTest, SendsToTheBaseAddressAndReadsTheAnswer) {
    // The repeated header shows that the last value wins, that surrounding blanks are trimmed and
    // that names are matched without regard to case.
    server.on("/v1/items", LoopbackHttpServer::ok("{\"ok\":true}", "X-Tag: first\r\nX-Tag:  last \r\n"));
    server.start();
    Request r;
    r.url = "/v1/items";
    r.headers = {"Authorization: Bearer k-123", "X-Caller: tests"};
    r.user_agent = "brevonix-test/1";
    const Response got = client().send(r);
    EXPECT_EQ(got.head.status, 200);
    EXPECT_EQ(got.body, "{\"ok\":true}");
    EXPECT_EQ(got.head.header("x-tag"), "last");
    const std::string seen = server.last_request("/v1/items");
    EXPECT_TRUE(seen.starts_with("GET /v1/items HTTP/1.1\r\n")) << seen;
    EXPECT_NE(seen.find("Authorization: Bearer k-123\r\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("User-Agent: brevonix-test/1\r\n"), std::string::npos) << seen;

    // A status outside 2xx is the caller's to judge, not a failure of the exchange.
    r.url = "/elsewhere";
    const Response missing = client().send(r);
    EXPECT_EQ(missing.head.status, 404);
    EXPECT_EQ(missing.body, "missing");
}

TEST_F(HttpClientTest, TimeLimitsEndAStalledExchange) {
    server.on("/silent", [](int fd, LoopbackHttpServer& s) { hold_open(fd, s); });
    server.on("/stalled-body", head_then_silence("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"));
    server.start();
    Request silent;
    silent.url = "/silent";
    silent.total_time_limit = std::chrono::milliseconds(300);
    // The 5 second bound is far above the 300 ms limit, to allow for a slow machine, yet would
    // still catch a limit that is ignored.
    auto [fault, took] = fault_of(silent);
    EXPECT_EQ(fault, HttpFault::kTimeout);
    EXPECT_LT(took, std::chrono::seconds(5));

    // The low-speed abort ends a body that stopped coming long before the total limit.
    Request stalled;
    stalled.url = "/stalled-body";
    stalled.total_time_limit = std::chrono::seconds(30);
    // The server sends 7 of the 100 declared bytes and stops, so the rate drops below 100 bytes a
    // second. Both limits report kTimeout; ending within 10 seconds rather than 30 shows which one
    // acted.
    stalled.low_speed_bytes = 100;
    stalled.low_speed_time = std::chrono::seconds(1);
    std::tie(fault, took) = fault_of(stalled);
    EXPECT_EQ(fault, HttpFault::kTimeout);
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, BodyCapHoldsForDeclaredAndCountedLengths) {
    server.on("/declared", head_then_silence("HTTP/1.1 200 OK\r\nContent-Length: 4097\r\n\r\n"));
    server.on("/endless", endless_chunks());
    server.on("/exact", LoopbackHttpServer::ok(std::string(4096, 'b')));
    server.start();
    Request r;
    // The cap is inclusive: 4096 bytes pass, a declared 4097 fails. The endless body declares no
    // length, so there the received bytes have to be counted.
    r.max_body_bytes = 4096;
    r.total_time_limit = std::chrono::seconds(20);
    // A declared length over the cap fails at once, without waiting for a body that never comes.
    r.url = "/declared";
    auto [fault, took] = fault_of(r);
    EXPECT_EQ(fault, HttpFault::kTooLarge);
    EXPECT_LT(took, std::chrono::seconds(5));
    r.url = "/endless";
    EXPECT_EQ(fault_of(r).first, HttpFault::kTooLarge);
    r.url = "/exact";
    EXPECT_EQ(client().send(r).body.size(), 4096u);
}

TEST_F(HttpClientTest, StreamsTheBodyToADescriptorWithProgress) {
    std::string payload;
    // The 26-letter cycle does not divide a power of two, so dropping or swapping blocks of such a
    // size shifts the letters. Swapped blocks of 16384 bytes would be off by 4 letters.
    for (int i = 0; i < 300'000; ++i) payload += static_cast<char>('a' + i % 26);
    server.on("/big", LoopbackHttpServer::ok(payload));
    server.on("/small", LoopbackHttpServer::ok("tiny"));
    server.start();
    testing::TempDir dir;
    const auto file = dir / "body.bin";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    Request r;
    r.url = "/big";
    r.body_fd = fd;
    std::uint64_t last_received = 0;
    std::optional<std::uint64_t> last_total;
    r.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        // Equal values are allowed, since progress may be reported again without new bytes.
        EXPECT_GE(received, last_received);
        last_received = received;
        last_total = total;
    };
    const Response got = client().send(r);
    ::close(fd);
    // With a descriptor as the receiver the body string stays empty, and body_bytes carries the
    // count instead.
    EXPECT_TRUE(got.body.empty());
    EXPECT_EQ(got.body_bytes, payload.size());
    EXPECT_EQ(testing::read_file(file), payload);
    EXPECT_EQ(last_total, payload.size());

    // A callback receiver that refuses the bytes fails the request.
    Request refused;
    refused.url = "/small";
    refused.on_body = [](std::string_view) { return false; };
    EXPECT_EQ(fault_of(refused).first, HttpFault::kSink);
}

TEST_F(HttpClientTest, CancelEndsAnExchangeThatIsWaitingForBytes) {
    server.on("/slow", head_then_silence("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst bytes"));
    server.on("/stream", endless_chunks(std::chrono::milliseconds(2)));
    server.start();
    // Atomic because the canceller thread writes it while the request reads it. It is declared
    // before the request and the thread that point to it, and so outlives both.
    std::atomic<bool> cancel{false};
    Request r;
    r.url = "/slow";
    r.total_time_limit = std::chrono::seconds(30);
    r.cancel = &cancel;
    // After 11 bytes the server falls silent, so at 200 ms no data arrives that could prompt a
    // look at the flag. The client has to notice it while idle.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    auto [fault, took] = fault_of(r);
    // Joined before the flag is reset, or a late store could cancel the second request.
    canceller.join();
    EXPECT_EQ(fault, HttpFault::kCancelled);
    EXPECT_LT(took, std::chrono::seconds(5));

    // Set while bytes flow, the flag stops the body at the next chunk.
    cancel = false;
    std::uint64_t seen = 0;
    r.url = "/stream";
    r.on_body = [&](std::string_view chunk) {
        seen += chunk.size();
        if (seen > 8192) cancel = true;
        // Returning true keeps the receiver from refusing the bytes, which would give kSink
        // instead of kCancelled.
        return true;
    };
    EXPECT_EQ(fault_of(r).first, HttpFault::kCancelled);
    EXPECT_LT(seen, 100'000u);
}

// Sets the proxy variables curl reads for plain http for the test's duration.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("http_proxy", proxy.c_str(), 1);
    }
    ~ProxyEnvironment() {
        // A variable that was not set before is removed again, not left as an empty string. The
        // environment belongs to the whole process, so leftovers would reach later tests.
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(HttpClientTest, RefusedProxyGoesDirectWhateverTheEnvironmentSays) {
    LoopbackHttpServer proxy;
    // The port is read before server.start(), so the test relies on the server having its port
    // from construction.
    const std::string target = "http://127.0.0.1:" + std::to_string(server.port()) + "/file";
    // A proxy sees the whole address in the request line.
    proxy.on(target, LoopbackHttpServer::ok("through the proxy"));
    proxy.start();
    server.on("/file", LoopbackHttpServer::ok("direct"));
    server.start();
    ProxyEnvironment env("http://127.0.0.1:" + std::to_string(proxy.port()));

    Request r;
    r.url = target;
    EXPECT_EQ(client().send(r).body, "through the proxy");
    r.proxy = ProxyUse::kRefused;
    EXPECT_EQ(client().send(r).body, "direct");
    // One request on each side proves that the refused proxy was not contacted the second time.
    EXPECT_EQ(proxy.requests(target), 1);
    EXPECT_EQ(server.requests("/file"), 1);
}

TEST_F(HttpClientTest, RefusedAddressFailsBeforeAnyRequest) {
    server.on("/file", LoopbackHttpServer::ok("secret"));
    server.start();
    Request r;
    r.url = "http://pinned.test:" + std::to_string(server.port()) + "/file";
    r.proxy = ProxyUse::kRefused;
    // A curl resolve entry, host:port:address, gives the name its address without DNS. The name is
    // reserved for tests and would not resolve otherwise.
    r.pinned_addresses = {"pinned.test:" + std::to_string(server.port()) + ":127.0.0.1"};
    r.allow_connect = [](const std::string& address) { return address == "203.0.113.1"; };
    EXPECT_EQ(fault_of(r).first, HttpFault::kRefusedAddress);
    r.allow_connect = [](const std::string& address) { return address == "127.0.0.1"; };
    EXPECT_EQ(client().send(r).body, "secret");
    // The count covers both attempts: the refused one never reached the server.
    EXPECT_EQ(server.requests("/file"), 1);
}

}  // namespace
}  // namespace brevonix::http_client
