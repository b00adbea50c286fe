/*
 * Checks the download of a resource from a public address: which addresses are refused, how
 * redirects are judged, and how the body, its type and its size limit are handled. Name lookup and
 * routing go through hooks, so a made-up public address leads to an HTTP server on loopback while
 * the address check still sees the public one. The first tests call the check alone; the later
 * ones register handlers, start the server and run whole downloads.
 */
#include "ingest/public_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "common/errors.h"
#include "ingest/http_fixture.h"

namespace brevonix::extension_hub {
namespace {

using testing::LoopbackHttpServer;

// The expected texts are compared in full, so they tell apart a local host name, a private address
// written in the URL and a name that resolves to a private address.
constexpr std::string_view kLocalName = "已拦截本机内网地址下载请求";
constexpr std::string_view kPrivateIp = "已拦截私有/内网 IP 下载请求";
constexpr std::string_view kResolvedPrivate = "目标域名解析到内网 IP，已安全拦截";
constexpr std::string_view kOverLimit = "远程资源超过 120MB 安全上限";

// Names the tests resolve themselves; every name lookup is recorded.
struct FakeNames {
    std::set<std::string> asked;
    // The resolve hook keeps a pointer to this object, so the FakeNames must outlive the hooks it
    // hands out.
    vault::AddressHooks hooks() {
        vault::AddressHooks h;
        h.resolve = [this](const std::string& host) -> std::vector<std::string> {
            asked.insert(host);
            if (host == "cdn.test") return {"203.0.113.10"};
            // One public and one private answer: a single private address among several is enough
            // for a refusal.
            if (host == "intranet.test") return {"203.0.113.10", "192.168.1.10"};
            return {};
        };
        // The public-looking address of cdn.test is the test's loopback server.
        h.route = [](const std::string& address) {
            return address == "203.0.113.10" ? std::string("127.0.0.1") : address;
        };
        return h;
    }
};

// Gives the refusal text, or "passed" when the check accepts the address. Exceptions other than
// AppError are not caught and fail the test.
std::string refusal_of(std::string_view address, const vault::AddressHooks& hooks) {
    try {
        (void)validate_public_download_url(address, hooks);
    } catch (const AppError& e) {
        return e.what();
    }
    return "passed";
}

TEST(PublicDownloadCheck, RefusesLocalAndPrivateTargetsBeforeAnyRequest) {
    FakeNames names;
    const struct {
        const char* address;
        std::string_view refusal;
    } cases[] = {
        {"ftp://example.com/a.png", "仅支持 http / https 资源下载"},
        {"file:///etc/passwd", "仅支持 http / https 资源下载"},
        {"http:///a.png", "资源地址缺少主机名"},
        {"http://localhost:8080/a.png", kLocalName},
        {"http://LOCALHOST./a.png", kLocalName},
        {"https://printer.local/a.png", kLocalName},
        {"http://api.localhost/a.png", kLocalName},
        {"http://10.1.2.3/a.png", kPrivateIp},
        {"http://172.31.0.1/a.png", kPrivateIp},
        {"http://169.254.169.254/latest/meta-data", kPrivateIp},
        {"http://100.64.0.1/a.png", kPrivateIp},
        {"http://0.0.0.0/a.png", kPrivateIp},
        {"http://255.255.255.255/a.png", kPrivateIp},
        {"http://[::1]:3000/a.png", kPrivateIp},
        {"http://[fd00::1]/a.png", kPrivateIp},
        {"http://[fe80::1]/a.png", kPrivateIp},
        // Beyond the plain ranges: mapped IPv6, "this network", multicast and other spellings
        // of a loopback address.
        {"http://[::ffff:127.0.0.1]/a.png", kPrivateIp},
        {"http://0.1.2.3/a.png", kPrivateIp},
        {"http://224.0.0.1/a.png", kPrivateIp},
        {"http://2130706433/a.png", kPrivateIp},
        {"http://0x7f.1/a.png", kPrivateIp},
        {"http://intranet.test/a.png", kResolvedPrivate},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal_of(c.address, names.hooks()), c.refusal) << c.address;
    // Only the one name that needed it was looked up; literals and local names never are.
    EXPECT_EQ(names.asked, std::set<std::string>{"intranet.test"});

    // The rest of this message is left open, so just its beginning is compared.
    EXPECT_TRUE(refusal_of("not a url", names.hooks()).starts_with("无效的资源地址：")) << refusal_of("not a url", names.hooks());
}

TEST(PublicDownloadCheck, PublicAddressesPassTrimmed) {
    FakeNames names;
    EXPECT_EQ(validate_public_download_url(" \t http://172.32.0.1/a.png\n", names.hooks()), "http://172.32.0.1/a.png");
    EXPECT_EQ(validate_public_download_url("https://[2606:4700::1111]/x", names.hooks()), "https://[2606:4700::1111]/x");
    // The address comes back as it was written, with the capitals in scheme and host.
    EXPECT_EQ(validate_public_download_url("HTTPS://CDN.test/a.png", names.hooks()), "HTTPS://CDN.test/a.png");
    // A name that does not resolve passes here; the request fails later.
    EXPECT_EQ(validate_public_download_url("http://nowhere.test/a", names.hooks()), "http://nowhere.test/a");
}

class PublicDownload : public ::testing::Test {
protected:
    // With the default host the address passes the check and is routed to the loopback server;
    // another host lets a test reach the failing paths.
    std::string url(const std::string& path, const std::string& host = "cdn.test") {
        return "http://" + host + ":" + std::to_string(server.port()) + path;
    }
    std::string error_of(const std::string& address) {
        try {
            (void)download_public_resource_bytes(address, names.hooks());
        } catch (const AppError& e) {
            return e.what();
        }
        return "no error";
    }
    // Declares `declared` bytes (chunked when none) and sends `send` bytes (whole MiB), or
    // keeps sending until the client leaves when `send` is none.
    static LoopbackHttpServer::Handler stream(std::optional<std::uint64_t> declared, std::optional<std::uint64_t> send) {
        // The values are captured by copy because the handler runs after stream() has returned.
        return [=](int fd, LoopbackHttpServer& s) {
            std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            head += declared ? "Content-Length: " + std::to_string(*declared) + "\r\n" : "Transfer-Encoding: chunked\r\n";
            if (!LoopbackHttpServer::send_all(fd, head + "\r\n")) return;
            const std::string block(1 << 20, 'z');
            const std::string chunk = fmt::format("{:x}\r\n{}\r\n", block.size(), block);
            std::uint64_t sent = 0;
            // Without a send limit the loop ends when the server stops or a send fails, which is
            // how the endless body notices that the client has left.
            while (!s.stopping() && (!send || sent < *send)) {
                if (!LoopbackHttpServer::send_all(fd, declared ? block : chunk)) return;
                // Counts body bytes alone, without the chunk framing, so the limit means the same
                // in both forms.
                sent += block.size();
            }
            // A chunked body is complete only after a chunk of length zero; without it the client
            // would see a cut-off transfer.
            if (!declared) LoopbackHttpServer::send_all(fd, "0\r\n\r\n");
        };
    }

    LoopbackHttpServer server;
    FakeNames names;
};

TEST_F(PublicDownload, ReturnsBodyAndMediaTypeAndSendsTheBrowserAgent) {
    server.on("/a.png", LoopbackHttpServer::ok("PNG-bytes", "Content-Type: Image/PNG ; charset=binary\r\n"));
    server.on("/plain", LoopbackHttpServer::ok("plain"));
    server.on("/odd", LoopbackHttpServer::ok("odd", "Content-Type: image/p\x80ng\r\n"));
    // The type before the semicolon is empty here, which must count as no type, like a missing
    // header or one with a byte outside ASCII.
    server.on("/blank", LoopbackHttpServer::ok("blank", "Content-Type: ; charset=x\r\n"));
    server.start();

    const auto got = download_public_resource_bytes("  " + url("/a.png") + " ", names.hooks());
    EXPECT_EQ(got.bytes, "PNG-bytes");
    // The type is put in lower case, and the parameter and the blank before it are dropped.
    EXPECT_EQ(got.content_type, "image/png");
    const std::string head = server.last_request("/a.png");
    EXPECT_TRUE(head.starts_with("GET /a.png HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("User-Agent: " + std::string(kPublicDownloadUserAgent) + "\r\n"), std::string::npos) << head;

    for (const char* path : {"/plain", "/odd", "/blank"})
        EXPECT_EQ(download_public_resource_bytes(url(path), names.hooks()).content_type, std::nullopt) << path;
}

// The first address passes the check in all four cases, so the refusal has to come from judging
// the redirect target.
TEST_F(PublicDownload, RedirectsAreJudgedLikeTheFirstAddress) {
    const std::string port = std::to_string(server.port());
    server.on("/file", LoopbackHttpServer::ok("secret"));
    server.on("/to-loopback-ip", LoopbackHttpServer::redirect("http://127.0.0.1:" + port + "/file"));
    server.on("/to-localhost", LoopbackHttpServer::redirect("http://localhost:" + port + "/file"));
    server.on("/to-intranet", LoopbackHttpServer::redirect("http://intranet.test:" + port + "/file"));
    server.on("/to-ftp", LoopbackHttpServer::redirect("ftp://cdn.test/file"));
    server.start();
    EXPECT_EQ(error_of(url("/to-loopback-ip")), kPrivateIp);
    EXPECT_EQ(error_of(url("/to-localhost")), kLocalName);
    EXPECT_EQ(error_of(url("/to-intranet")), kResolvedPrivate);
    // A redirect to another scheme is reported as a failed fetch, not with the text that a direct
    // ftp address gets.
    EXPECT_TRUE(error_of(url("/to-ftp")).starts_with("拉取远程资源失败："));
    // The targets on this server would have answered, so a count of zero shows that the refusal
    // came before a request was sent.
    EXPECT_EQ(server.requests("/file"), 0);
}

TEST_F(PublicDownload, ConnectsOnlyToTheAddressesItChecked) {
    // A resolver whose second answer points inside: the download must not ask again.
    int lookups = 0;
    vault::AddressHooks hooks = names.hooks();
    hooks.resolve = [&](const std::string&) -> std::vector<std::string> {
        // The first lookup gives the public address and a later one a private address. The body
        // and the count of one together show that the checked answer was used for the connection.
        return ++lookups == 1 ? std::vector<std::string>{"203.0.113.10"} : std::vector<std::string>{"10.0.0.7"};
    };
    server.on("/a", LoopbackHttpServer::ok("public"));
    server.start();
    EXPECT_EQ(download_public_resource_bytes(url("/a"), hooks).bytes, "public");
    EXPECT_EQ(lookups, 1);
}

TEST_F(PublicDownload, FollowsFiveRedirectsButNotSix) {
    // The chain runs from /r1 to /r6 and then to /end. Starting at /r2 takes five redirects and
    // starting at /r1 takes six, one too many.
    for (int i = 1; i <= 6; ++i)
        server.on("/r" + std::to_string(i), LoopbackHttpServer::redirect(i == 6 ? "/end" : "/r" + std::to_string(i + 1)));
    server.on("/end", LoopbackHttpServer::ok("done"));
    server.start();
    EXPECT_EQ(download_public_resource_bytes(url("/r2"), names.hooks()).bytes, "done");
    EXPECT_TRUE(error_of(url("/r1")).starts_with("拉取远程资源失败：")) << error_of(url("/r1"));
}

TEST_F(PublicDownload, StatusEmptyBodyAndUnknownNameFail) {
    server.on("/empty", LoopbackHttpServer::ok(""));
    server.start();
    // No handler is registered for this path, so the server answers 404.
    EXPECT_EQ(error_of(url("/missing")), "远程服务器返回 HTTP 404 Not Found");
    EXPECT_EQ(error_of(url("/empty")), "远程资源内容为空");
    EXPECT_TRUE(error_of(url("/a", "nowhere.test")).starts_with("拉取远程资源失败：")) << error_of(url("/a", "nowhere.test"));
}

TEST_F(PublicDownload, BodyLimitHoldsForDeclaredAndUndeclaredLengths) {
    server.on("/declared-over", [](int fd, LoopbackHttpServer& s) {
        // Declares one byte more than the limit and sends no body, so the length in the header is
        // the sole ground for a refusal.
        LoopbackHttpServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                             std::to_string(kMaxPublicDownloadBytes + 1) + "\r\n\r\n");
        // Silent until the client hangs up.
        char byte;
        while (!s.stopping()) {
            // The poll waits at most 5 ms, so the loop soon sees that the server is stopping. A
            // recv result of zero or less means the connection has ended.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0 && ::recv(fd, &byte, 1, 0) <= 0) return;
        }
    });
    // A body of exactly the limit must pass; together with the case above this fixes the boundary
    // to the byte.
    server.on("/exact", stream(kMaxPublicDownloadBytes, kMaxPublicDownloadBytes));
    server.on("/endless", stream(std::nullopt, std::nullopt));
    server.start();

    // Refused from the header: waiting for the body would take the whole time limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(url("/declared-over")), kOverLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    EXPECT_EQ(download_public_resource_bytes(url("/exact"), names.hooks()).bytes.size(), kMaxPublicDownloadBytes);
    // No length is declared, so the limit can be enforced only by counting the bytes as they
    // arrive.
    EXPECT_EQ(error_of(url("/endless")), kOverLimit);
}

}  // namespace
}  // namespace brevonix::extension_hub
