// One generation through a scripted gateway on 127.0.0.1: four 4 MB references uploaded, a
// quote, the submission, three polls and two 4 MB outputs downloaded. Every answer of the
// server waits a scripted delay; what the client adds beyond those delays and the polls'
// intervals is its overhead. Target: under 100 ms.
//
//   bench_cloud_generation [runs]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud/gateway_task.h"
#include "support/fake_vision_server.h"
#include "support/temp_dir.h"

using namespace brevonix;
using testing::FakeVisionServer;
using Reply = FakeVisionServer::Reply;

namespace {

constexpr std::chrono::milliseconds kAnswerDelay{25};
constexpr std::chrono::milliseconds kPollInterval{50};
constexpr std::size_t kFileBytes = 4u << 20;
constexpr int kPendingPolls = 2;  // the third poll reports success

std::string noise(std::size_t bytes, unsigned seed) {
    std::string out(bytes, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    std::copy_n("\x89PNG", 4, out.begin());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    testing::TempDir dir;
    std::vector<std::filesystem::path> refs;
    for (unsigned i = 0; i < 4; ++i) {
        refs.push_back(dir / ("ref" + std::to_string(i) + ".png"));
        testing::write_file(refs.back(), noise(kFileBytes, i + 1));
    }
    const std::string output = noise(kFileBytes, 99);

    FakeVisionServer gateway;
    std::atomic<int> polls{0};
    auto delayed = [](Reply r) {
        r.delay = kAnswerDelay;
        return r;
    };
    gateway.on("/api/creator/assets/", [&](const auto&) { return delayed({200, "OK", R"({"data": {"id": "a"}})"}); });
    gateway.on("/api/creator/quotes", [&](const auto&) { return delayed({200, "OK", R"({"data": {"quoteId": "q", "credits": 4}})"}); });
    gateway.on("/api/creator/tasks/", [&](const auto&) { return delayed({200, "OK", R"({"data": {"id": "t", "status": "queued"}})"}); });
    gateway.on("/api/creator/tasks/t", [&](const auto&) {
        const bool done = ++polls > kPendingPolls;
        return delayed({200, "OK",
                        done ? R"({"data": {"id": "t", "status": "success", "outputs": [{"url": "/o/1"}, {"url": "/o/2"}]}})"
                             : R"({"data": {"id": "t", "status": "running"}})"});
    });
    for (const char* path : {"/o/1", "/o/2"})
        gateway.on(path, [&](const auto&) { return delayed({200, "OK", output, {}, "image/png"}); });

    cloud_compute::ComputeGatewayConfig config;
    config.kavrino_base_url = gateway.url("");
    config.kavrino_session_token = "bench-token";
    cloud_compute::KavrinoTaskInput input;
    input.idempotency_key = "bv5_bench";
    input.capability = "img2img";
    input.model_id = "seedream-5-pro";
    input.prompt = "a harbour";
    input.reference_files = refs;
    cloud_compute::KavrinoTaskOptions options;
    options.poll_interval = kPollInterval;

    // 4 uploads, quote, submission, 3 polls and 2 downloads: 11 answers, and 3 poll intervals.
    const auto scripted = 11 * kAnswerDelay + (kPendingPolls + 1) * kPollInterval;
    std::vector<double> overhead_ms;
    for (int run = 0; run < runs; ++run) {
        polls = 0;
        const auto started = std::chrono::steady_clock::now();
        const auto result = cloud_compute::invoke_kavrino_cloud_task(config, input, options);
        const auto took = std::chrono::steady_clock::now() - started;
        if (result.outputs.size() != 2 || result.outputs[0].bytes.size() != kFileBytes) {
            std::fprintf(stderr, "unexpected result\n");
            return 1;
        }
        overhead_ms.push_back(std::chrono::duration<double, std::milli>(took - scripted).count());
    }
    std::sort(overhead_ms.begin(), overhead_ms.end());
    const double median = overhead_ms[overhead_ms.size() / 2];
    std::printf("generation through the gateway: scripted %lld ms; client overhead median %.1f ms (min %.1f, max %.1f) "
                "over %d runs; target < 100 ms: %s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(scripted).count()), median,
                overhead_ms.front(), overhead_ms.back(), runs, median < 100 ? "met" : "MISSED");
    return median < 100 ? 0 : 2;
}
