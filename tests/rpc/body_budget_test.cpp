// Bodies of callers that showed no credentials: a flood of large ones costs bounded memory,
// and each still gets the answer its route gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "rpc_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(BREVONIX_SANITIZED)
// Freed blocks stay resident in the sanitizer's quarantine (256 MB by default) and would be
// counted as memory the server holds; a small quarantine keeps the measure about the server.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

namespace brevonix::rpc {
namespace {

using testing::Reply;
using testing::RpcTest;

struct Resident {
    long now_kb = 0;
    long peak_kb = 0;
};

Resident resident_memory() {
    Resident r;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmRSS:")) r.now_kb = std::stol(line.substr(6));
        if (line.starts_with("VmHWM:")) r.peak_kb = std::stol(line.substr(6));
    }
    return r;
}

// Starts the peak over from the present resident size.
bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// Bodies that wait for room get as long as the whole flood takes here, so that each gets its
// route's answer however slow the machine; the bound on the wait is tested below.
ServerLimits patient_limits() {
    ServerLimits limits;
    limits.budget_wait = std::chrono::seconds(120);
    return limits;
}

class BodyFloodTest : public RpcTest {
protected:
    BodyFloodTest() : RpcTest(patient_limits()) {}
};

TEST_F(BodyFloodTest, LargeBodiesWithoutCredentialsCostBoundedMemory) {
    ASSERT_TRUE(reset_peak());
    const Resident before = resident_memory();

    struct Sent {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::uint64_t size;
        unsigned status;
        std::string text;  // the start of the answer's text
    };
    std::vector<Sent> sent;
    for (int i = 0; i < 8; ++i)
        sent.push_back({"/v1/assets/ingest-raw", {{"Host", host()}, {"X-Vex-Meta", "e30="}}, kRawIngestBodyLimit, 401,
                        "Missing Bearer token"});
    for (int i = 0; i < 8; ++i) {
        if (i % 2 == 0)
            sent.push_back({"/v1/assets/search", {{"Host", host()}, {"Content-Type", "application/json"}}, kBodyLimit, 400,
                            "Failed to parse the request body as JSON: "});
        else
            sent.push_back({"/v1/assets/ingest", {{"Host", host()}, {"Content-Type", "text/plain"}}, kBodyLimit, 415,
                            "Expected request with `Content-Type: application/json`"});
    }
    std::vector<Reply> replies(sent.size());
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < sent.size(); ++i)
        clients.emplace_back([&, i] {
            replies[i] = testing::streamed_request(port_, "POST", sent[i].target, sent[i].headers, sent[i].size);
        });
    for (auto& t : clients) t.join();

    const Resident after = resident_memory();
    const long growth_kb = after.peak_kb - before.peak_kb;
    std::printf("resident memory: %ld kB before, peak %ld kB during the flood (+%ld kB)\n", before.peak_kb,
                after.peak_kb, growth_kb);
    EXPECT_LT(growth_kb, 100 * 1000);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].target + " #" + std::to_string(i));
        EXPECT_EQ(replies[i].status, sent[i].status);
        EXPECT_TRUE(replies[i].body.starts_with(sent[i].text)) << replies[i].body;
    }
}

// A server whose handler reports the length of the body it got; a caller with the header
// "x-key: open" counts as authenticated.
class BudgetServer {
public:
    explicit BudgetServer(std::uint64_t budget) {
        ServerLimits limits;
        limits.unauthenticated_body_budget = budget;
        limits.budget_wait = std::chrono::milliseconds(400);
        server_ = HttpServer::bind_loopback({0});
        server_->set_limits(limits);
        server_->serve(
            [](const HttpRequest& req) { return HttpResponse::text(200, std::to_string(req.body.size())); },
            [](const std::string&, const std::string&) -> std::uint64_t { return 4 << 20; }, HandlerMode::kInline,
            [](const HttpRequest& head) {
                BodyIntake intake;
                intake.authenticated = head.header("x-key") == "open";
                return intake;
            });
    }
    std::uint16_t port() const { return server_->port(); }
    std::vector<std::pair<std::string, std::string>> head(bool key = false) const {
        std::vector<std::pair<std::string, std::string>> h{{"Host", "127.0.0.1"}};
        if (key) h.emplace_back("x-key", "open");
        return h;
    }
    Reply post(std::uint64_t size, bool key = false) const {
        return testing::streamed_request(port(), "POST", "/", head(key), size);
    }

private:
    std::unique_ptr<HttpServer> server_;
};

TEST(BodyBudget, BodiesOverTheRoomLeftWaitThenGet503) {
    constexpr std::uint64_t kKiB = 1024;
    BudgetServer server(1024 * kKiB);
    // A body in flight holds 800 KiB of the budget until its request is answered.
    testing::HttpConnection holder(server.port());
    auto holder_head = server.head();
    holder_head.emplace_back("Content-Length", std::to_string(800 * kKiB));
    holder.send("POST", "/", holder_head);
    holder.send_raw(std::string(100 * kKiB, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Another 800 KiB does not fit: it waits its time, then is refused and its connection closed.
    const auto start = std::chrono::steady_clock::now();
    Reply busy = server.post(800 * kKiB);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(busy.status, 503u);
    EXPECT_EQ(busy.body, "The server is busy; try again later");
    EXPECT_EQ(busy.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(busy.header("connection"), "close");
    EXPECT_GE(waited, std::chrono::milliseconds(350));
    // Small bodies still fit beside it; callers with credentials are not counted at all;
    // a body larger than the whole budget is refused at once.
    EXPECT_EQ(server.post(100 * kKiB).body, std::to_string(100 * kKiB));
    EXPECT_EQ(server.post(800 * kKiB, true).body, std::to_string(800 * kKiB));
    EXPECT_EQ(server.post(2048 * kKiB).status, 503u);

    // A waiting body gets in once the one in flight is answered.
    Reply waited_in;
    std::thread waiter([&] { waited_in = server.post(800 * kKiB); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.send_raw(std::string(700 * kKiB, 'a'));
    EXPECT_EQ(holder.read_reply().body, std::to_string(800 * kKiB));
    waiter.join();
    EXPECT_EQ(waited_in.status, 200u);
    EXPECT_EQ(waited_in.body, std::to_string(800 * kKiB));
}

}  // namespace
}  // namespace brevonix::rpc
