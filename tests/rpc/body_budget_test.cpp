// Bodies of callers that showed no credentials: a flood of large ones costs bounded memory,
// and each still gets the answer its route gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "rpc_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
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

class BodyFloodTest : public RpcTest {};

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

}  // namespace
}  // namespace brevonix::rpc
