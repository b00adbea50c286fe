/*
 * Checks which hosts a download may contact and how a download ends on success, redirect, bad
 * status, excess size or silence. The first tests call the host and address checks directly. The
 * rest run download_asset against a local HTTP server, with name lookup and routing replaced
 * through DownloadOptions: a made-up name resolves to an address that is checked, and that address
 * is then routed to the server. Handlers are registered before the server starts, and failures are
 * compared by message text.
 */
#include "ingest/download_guard.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/errors.h"
#include "ingest/http_fixture.h"

namespace brevonix::vault {
namespace {

using testing::LoopbackHttpServer;

TEST(DownloadHostGuard, RefusesInternalHostsWrittenAnyWay) {
    // Literal internal addresses, local names and other numeric spellings of an address;
    // link-local, unique-local, mapped and multicast addresses and names under .localhost
    // are refused too, although a plain literal check would let them through.
    for (const char* host :
         {"localhost", "LOCALHOST", "localhost.", "printer.local", ".local", "sub.localhost", "0.0.0.0", "0.0.0.1",
          "10.1.2.3", "127.8.8.8", "172.16.0.1", "172.31.255.255", "192.168.1.1", "169.254.1.1", "100.64.0.1",
          "100.127.255.255", "224.0.0.1", "255.255.255.255", "198.18.0.1", "[::1]", "[::]", "[fe80::1]",
          "[fc00::1]", "[fd12::1]", "[::ffff:127.0.0.1]", "[::ffff:8.8.8.8]", "[ff02::1]", "[64:ff9b::a00:1]",
          "[2002:7f00:1::1]", "2130706433", "0x7f.1", "0177.0.0.1", "127.1", "exa%mple.com", ""})
        EXPECT_TRUE(is_disallowed_download_host(host)) << host;
}

TEST(DownloadHostGuard, LetsPublicHostsThrough) {
    for (const char* host : {"172.15.255.255", "172.32.0.1", "100.63.255.255", "100.128.0.1", "8.8.8.8",
                             "203.0.113.7", "[2001:db8::1]", "[2606:4700::1111]", "[2002:808:808::1]",
                             "example.com", "cdn.images-host.net", "localhost.example.com"})
        EXPECT_FALSE(is_disallowed_download_host(host)) << host;
}

// These are bare addresses as a resolver returns them, without brackets. Text that does not parse
// as an address counts as internal, so the check fails closed.
TEST(DownloadHostGuard, ResolvedAddressesAreJudgedTheSameWay) {
    EXPECT_TRUE(is_internal_address("10.0.0.1"));
    EXPECT_TRUE(is_internal_address("::ffff:10.0.0.1"));
    EXPECT_TRUE(is_internal_address("fe80::1"));
    EXPECT_TRUE(is_internal_address("not an address"));
    EXPECT_FALSE(is_internal_address("93.184.216.34"));
    EXPECT_FALSE(is_internal_address("2606:2800:220:1::1"));
}

// The server listens on 127.0.0.1, which the guard refuses; the tests reach it through
// public-looking names whose checked address is routed to it.
class DownloadTest : public ::testing::Test {
protected:
    DownloadTest() {
        options.resolve = [](const std::string& host) -> std::vector<std::string> {
            if (host == "cdn.test" || host == "other.test") return {"203.0.113.10"};
            if (host == "intranet.test") return {"10.0.0.1"};
            if (host == "mixed.test") return {"203.0.113.10", "192.168.0.5"};
            // An empty list stands for a name that does not resolve.
            return {};
        };
        options.route = [](const std::string& address) {
            // Other addresses pass unchanged, so only the one public address leads to the test
            // server.
            return address == "203.0.113.10" ? std::string("127.0.0.1") : address;
        };
    }

    std::string url(const std::string& path, const std::string& host = "cdn.test") {
        return "http://" + host + ":" + std::to_string(server.port()) + path;
    }

    // Catches AppError alone; an exception of another kind escapes and fails the test, which also
    // pins the error type.
    std::string error_of(const std::string& link) {
        try {
            download_asset(link, options);
        } catch (const AppError& e) {
            return e.what();
        }
        return "no error";
    }

    LoopbackHttpServer server;
    DownloadOptions options;
};

TEST_F(DownloadTest, FetchesBodyAndContentType) {
    server.on("/photo.webp", LoopbackHttpServer::ok("RIFF-bytes", "Content-Type: image/webp; q=1\r\n"));
    server.start();
    // The handler is registered without the query string, so the request must still match it. The
    // content type is expected whole, with its parameter.
    const auto got = download_asset(url("/photo.webp?size=large"), options);
    EXPECT_EQ(got.bytes, "RIFF-bytes");
    EXPECT_EQ(got.content_type, "image/webp; q=1");
}

TEST_F(DownloadTest, RefusesInternalTargetsBeforeConnecting) {
    server.on("/file", LoopbackHttpServer::ok("secret"));
    // The port is read before start(), so the server must already have it once constructed.
    server.on("/to-loopback", LoopbackHttpServer::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/file"));
    server.on("/to-intranet", LoopbackHttpServer::redirect("http://intranet.test/file"));
    server.start();
    EXPECT_EQ(error_of(url("/file", "intranet.test")), "Blocked internal/loopback download_url");
    // One internal address among several is enough: the client could pick any of them.
    EXPECT_EQ(error_of(url("/file", "mixed.test")), "Blocked internal/loopback download_url");
    // The first hop is a public name and is served; the refusal has to come from checking the
    // redirect's target as well.
    EXPECT_EQ(error_of(url("/to-loopback")), "Blocked internal/loopback download_url");
    EXPECT_EQ(error_of(url("/to-intranet")), "Blocked internal/loopback download_url");
    EXPECT_EQ(error_of("http://127.0.0.1:" + std::to_string(server.port()) + "/file"),
              "Blocked internal/loopback download_url");
    // Matching messages alone would not show when the refusal came; a count of zero shows that no
    // request reached the target.
    EXPECT_EQ(server.requests("/file"), 0);
}

TEST_F(DownloadTest, FollowsFourRedirectsButNotFive) {
    // Builds the chain /r1 to /r5 and then /end. Starting at /r2 takes four redirects, starting at
    // /r1 takes five, which puts the two requests on either side of the limit. The targets are
    // relative paths, so resolving them against the current URL is covered too.
    for (int i = 1; i <= 5; ++i)
        server.on("/r" + std::to_string(i), LoopbackHttpServer::redirect(i == 5 ? "/end" : "/r" + std::to_string(i + 1)));
    server.on("/end", LoopbackHttpServer::ok("done"));
    server.start();
    EXPECT_EQ(download_asset(url("/r2"), options).bytes, "done");
    EXPECT_TRUE(error_of(url("/r1")).starts_with("Failed to download asset from URL: ")) << error_of(url("/r1"));
}

// The phrase comes from the status code, not from the server: 599 arrives with "Whatever" and is
// still reported as unknown. /gone has no handler and gets the server's 404.
TEST_F(DownloadTest, ReportsStatusWithReasonPhrase) {
    server.on("/odd", [](int fd, LoopbackHttpServer&) {
        LoopbackHttpServer::send_all(fd, LoopbackHttpServer::response(599, "Whatever", "x"));
    });
    server.start();
    EXPECT_EQ(error_of(url("/gone")), "Download returned HTTP 404 Not Found");
    EXPECT_EQ(error_of(url("/odd")), "Download returned HTTP 599 <unknown status code>");
}

TEST_F(DownloadTest, DeclaredLengthOverTheLimitFailsBeforeTheBody) {
    // The server declares one byte more than the limit and sends nothing: reading the body
    // would wait for the time limit instead of failing at once.
    server.on("/huge", [](int fd, LoopbackHttpServer& s) {
        // max_bytes is left at its default here, so kMaxDownloadBytes is the limit in force. The
        // handler then keeps the connection open, because closing it early could end the download
        // with a different error.
        LoopbackHttpServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxDownloadBytes + 1) +
                                             "\r\n\r\n");
        while (!s.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    server.start();
    // Twice the 10 seconds allowed below, so a download that waits out its time limit cannot pass
    // as one that failed at once.
    options.time_limit = std::chrono::seconds(20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(url("/huge")), "Remote asset exceeds 250MB safety limit");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(DownloadTest, UndeclaredBodyStopsAtTheLimit) {
    // A chunked body that never ends: the download must stop reading once it passes the limit.
    server.on("/stream", [](int fd, LoopbackHttpServer& s) {
        LoopbackHttpServer::send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // 400 is the chunk length in hex, 1024 bytes. Four chunks reach the 4096-byte limit set
        // below and the next one passes it.
        const std::string chunk = "400\r\n" + std::string(1024, 'a') + "\r\n";
        // A failed send also ends the loop, so the handler returns once the client has hung up.
        while (!s.stopping() && LoopbackHttpServer::send_all(fd, chunk)) {
        }
    });
    server.on("/exact", LoopbackHttpServer::ok(std::string(4096, 'b')));
    server.start();
    options.max_bytes = 4096;
    // The message text is fixed and names 250MB even with a smaller max_bytes. A body of exactly
    // 4096 bytes is still accepted, so the limit is inclusive.
    EXPECT_EQ(error_of(url("/stream")), "Remote asset exceeds 250MB safety limit");
    EXPECT_EQ(download_asset(url("/exact"), options).bytes.size(), 4096u);
}

TEST_F(DownloadTest, SilentServerFailsAtTheTimeLimit) {
    server.on("/silent", [](int, LoopbackHttpServer& s) {
        while (!s.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    server.start();
    // Short, because this test has to wait out the whole limit.
    options.time_limit = std::chrono::milliseconds(300);
    EXPECT_TRUE(error_of(url("/silent")).starts_with("Failed to download asset from URL: "));
}

TEST_F(DownloadTest, UnresolvableNameIsNoResponse) {
    server.start();
    // A failed lookup must read as a failed download, not as a blocked host.
    EXPECT_TRUE(error_of(url("/x", "nowhere.test")).starts_with("Failed to download asset from URL: "));
}

}  // namespace
}  // namespace brevonix::vault
