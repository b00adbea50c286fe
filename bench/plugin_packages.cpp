// Installing a plug-in package at the size limit, and how soon a save in a linked developer
// folder reaches the interface.
//
//   bench_plugin_packages [runs]      default: 5
//
// The package holds 1000 files (the manifest and 999 of random, incompressible bytes) making
// 52,428,800 bytes unpacked, packed by the program's own packer; each run installs it over the
// previous installation (extraction with its checks, manifest validation, the cleaning copy).
// The watcher figure is the time from the start of a file write in a linked folder to the event
// leaving the watcher, over saves 400 ms apart. Targets: an install under 2 s; the event within
// 350 ms of a save.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/core_services.h"
#include "plugins/dev_watcher.h"
#include "plugins/package_install.h"
#include "plugins/package_pack.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TimedSink : app::EventSink {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Clock::time_point> arrivals;
    void emit(std::string_view, const codec::json&) override {
        std::lock_guard lock(mu);
        arrivals.push_back(Clock::now());
        cv.notify_all();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path work = fs::temp_directory_path() / ("bench-plugin-packages-" + std::to_string(::getpid()));
    const fs::path src = work / "src";
    fs::create_directories(src / "assets");
    const std::string manifest = R"({"id":"bench.pkg","version":"1.0.0","name":"Bench","main":{"url":"index.html"}})";
    std::ofstream(src / "manifest.json", std::ios::binary) << manifest;
    const std::uint64_t rest = plugins::kMaxPackageBytes - manifest.size();
    std::mt19937_64 random(7);
    for (int i = 0; i < 999; ++i) {
        const std::uint64_t size = rest / 999 + (static_cast<std::uint64_t>(i) < rest % 999 ? 1 : 0);
        std::string bytes(size, '\0');
        for (auto& c : bytes) c = static_cast<char>(random());
        std::ofstream(src / "assets" / (std::to_string(i) + ".bin"), std::ios::binary) << bytes;
    }
    const fs::path zip = work / "bench.vexplugin";
    const std::size_t packed = plugins::pack_plugin_dir_to_zip(src, zip);
    std::printf("package: %zu files, %llu bytes unpacked, %llu bytes packed\n", packed + 0,
                static_cast<unsigned long long>(plugins::kMaxPackageBytes),
                static_cast<unsigned long long>(fs::file_size(zip)));

    std::vector<double> installs;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        (void)plugins::install_vexplugin_zip(zip, work / "plugins");
        installs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("install of 1000 files / 50 MB: median %.0f ms, worst %.0f ms over %d runs (target < 2000 ms)\n",
                median(installs), *std::max_element(installs.begin(), installs.end()), runs);

    TimedSink sink;
    plugins::DevPluginWatcher watcher(sink);
    watcher.sync_dev_dirs({src.string()});
    std::vector<double> delays;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::size_t before;
        {
            std::lock_guard lock(sink.mu);
            before = sink.arrivals.size();
        }
        const auto saved = Clock::now();
        std::ofstream(src / "index.html", std::ios::trunc) << "<p>" << i << "</p>";
        std::unique_lock lock(sink.mu);
        if (!sink.cv.wait_for(lock, std::chrono::seconds(2), [&] { return sink.arrivals.size() > before; })) {
            std::printf("save %d: no event within 2 s\n", i);
            continue;
        }
        delays.push_back(std::chrono::duration<double, std::milli>(sink.arrivals[before] - saved).count());
    }
    if (!delays.empty())
        std::printf("reload event after a save: median %.2f ms, worst %.2f ms over %zu saves (target < 350 ms)\n",
                    median(delays), *std::max_element(delays.begin(), delays.end()), delays.size());
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
