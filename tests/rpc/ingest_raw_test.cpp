// The raw ingest route: its checks in order, bodies of paired callers stored in the vault's
// working folder and removed whatever the answer, nothing stored for anyone else. What a
// passing request stores is tested with the JSON route's.
#include <gtest/gtest.h>

#include <thread>

#include "common/encoding.h"
#include "rpc/ingest_raw_route.h"
#include "rpc_fixture.h"
#include "vault/layout.h"

namespace brevonix::rpc {
namespace {

using testing::Reply;
using testing::RpcTest;

class IngestRawTest : public RpcTest {
protected:
    std::filesystem::path working() const { return vault::vault_working_folder(vault_); }

    // The files in the working folder now.
    std::vector<std::filesystem::path> stored() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(working(), ec)) out.push_back(e.path());
        return out;
    }

    // The stored body goes once its answer is written: wait for that a little.
    bool working_folder_empties() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stored().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return stored().empty();
    }

    std::pair<std::string, std::string> bearer(const std::string& token = testing::kExtToken) const {
        return {"Authorization", "Bearer " + token};
    }

    Reply post(std::vector<std::pair<std::string, std::string>> headers, const std::string& body) {
        return request("POST", "/v1/assets/ingest-raw", std::move(headers), body);
    }
};

TEST_F(IngestRawTest, ChecksInOrderAndNoStoredBodyIsLeft) {
    const std::string payload = encoding::base64_encode(R"({"provider":"web","origin_type":"quick_capture"})");
    const std::string body(300 * 1024, 'b');
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        unsigned status;
        std::string text;  // the start of the answer's text
    };
    const Case cases[] = {
        {"no token", {{"X-Vex-Meta", payload}}, body, 401, "Missing Bearer token"},
        {"unknown token", {bearer("ft_tok_x"), {"X-Vex-Meta", payload}}, body, 401,
         "Extension is not paired or token was revoked"},
        {"empty body before a missing header", {bearer()}, "", 400, "Empty binary request body"},
        {"no header", {bearer()}, body, 400, "Missing X-Vex-Meta header"},
        {"blank header", {bearer(), {"X-Vex-Meta", "   "}}, body, 400, "Missing X-Vex-Meta header"},
        {"no padding", {bearer(), {"X-Vex-Meta", "e30"}}, body, 400, "Invalid Base64 in X-Vex-Meta: "},
        {"url-safe alphabet", {bearer(), {"X-Vex-Meta", "-_-_"}}, body, 400, "Invalid Base64 in X-Vex-Meta: "},
        {"no provider", {bearer(), {"X-Vex-Meta", encoding::base64_encode("{}")}}, body, 400,
         "Invalid JSON in X-Vex-Meta: "},
        {"not JSON", {bearer(), {"X-Vex-Meta", encoding::base64_encode("{")}}, body, 400,
         "Invalid JSON in X-Vex-Meta: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = post(c.headers, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        EXPECT_TRUE(working_folder_empties());
    }
    // The complaint names what is missing.
    EXPECT_NE(post({bearer(), {"X-Vex-Meta", encoding::base64_encode("{}")}}, body).body.find("provider"),
              std::string::npos);
}

TEST_F(IngestRawTest, WithoutAVaultNothingIsStoredAndThePairingComesFirst) {
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    Reply paired = post({bearer(), {"X-Vex-Meta", "e30="}}, "bytes");
    EXPECT_EQ(paired.status, 412u);
    EXPECT_EQ(paired.body, kRawIngestNoVault);
    EXPECT_EQ(post({{"X-Vex-Meta", "e30="}}, "bytes").status, 401u);
    EXPECT_FALSE(std::filesystem::exists(working()));
}

TEST_F(IngestRawTest, RefusalsFromTheHeadCarryTheCrossOriginPermission) {
    const std::string origin = std::string("chrome-extension://") + testing::kExtId;
    // Announced but never sent: the answer comes before the body.
    testing::HttpConnection connection(port_);
    connection.send("POST", "/v1/assets/ingest-raw",
                    {{"Host", host()}, {"Origin", origin}, {"Content-Length", std::to_string(200 << 20)}});
    Reply r = connection.read_reply();
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.header("access-control-allow-origin"), origin);
    EXPECT_EQ(r.header("connection"), "close");
}

TEST_F(IngestRawTest, APairedBodyGoesToAFileThatGoesWhenTheCallerLeaves) {
    constexpr std::size_t kSent = 512 * 1024;
    {
        testing::HttpConnection connection(port_);
        connection.send("POST", "/v1/assets/ingest-raw",
                        {{"Host", host()}, bearer(), {"Content-Length", std::to_string(kSent * 4)}});
        connection.send_raw(std::string(kSent, 'c'));
        // What has arrived lies in one private file in the working folder.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::filesystem::path> files;
        while (std::chrono::steady_clock::now() < deadline) {
            files = stored();
            if (files.size() == 1 && std::filesystem::file_size(files[0]) == kSent) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(std::filesystem::file_size(files[0]), kSent);
        EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // The caller went away before the end of its body.
    EXPECT_TRUE(working_folder_empties());
}

}  // namespace
}  // namespace brevonix::rpc
