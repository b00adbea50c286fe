// The loopback interface under load, on 127.0.0.1 with the real router:
//   - GET /v1/health and a thumbnail answered from the memory cache, driven by `wrk`
//     (32 connections, 4 threads, 8 s each); targets 20,000 and 8,000 requests/s, no errors;
//   - the memory cache's share of one thumbnail request (the lookup under the shared lock, and
//     the check that the file is still the one it was read from), on one thread and on four
//     at once: under 5 µs a request;
//   - a 2 GiB file served whole and as ranges: the server's resident memory may grow by at
//     most 32 MB;
//   - 1,000 range requests in flight at once, all answered 206 with the right length.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <latch>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/shared_state.h"
#include "db/cache_dir.h"
#include "media/scratch_dir.h"
#include "rpc/rpc_router.h"
#include "services/thumb_cache.h"
#include "wrk_run.h"

using namespace brevonix;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

long rss_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

using bench::WrkResult;

WrkResult run_wrk(std::uint16_t port, const std::string& target) {
    return bench::run_wrk("-t4 -c32 -d8s --latency 'http://127.0.0.1:" + std::to_string(port) + target + "'");
}

// One GET; the body is read and dropped chunk by chunk. Returns status and body length.
std::pair<unsigned, std::uint64_t> fetch(std::uint16_t port, const std::string& target, const std::string& range) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!range.empty()) req.set(http::field::range, range);
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    parser.body_limit(boost::none);
    http::read_header(socket, buffer, parser);
    std::vector<char> chunk(1 << 20);
    std::uint64_t total = 0;
    while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        beast::error_code ec;
        http::read(socket, buffer, parser, ec);
        if (ec && ec != http::error::need_buffer) throw beast::system_error(ec);
        total += chunk.size() - parser.get().body().size;
    }
    return {parser.get().result_int(), total};
}

}  // namespace

int main() {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);

    auto scratch = media::ScratchDir::create();
    const fs::path root = scratch->path();
    ::setenv("BREVONIX_HOME", (root / "home").c_str(), 1);
    const fs::path vault = root / "vault";
    fs::create_directories(vault);

    SharedCoreState s;
    s.vault_root = vault;
    s.internal_media_key = kKey;
    SharedState state(std::move(s));
    auto server = rpc::HttpServer::bind_loopback({0});
    const std::uint16_t port = server->port();
    state.write([&](SharedCoreState& st) { st.rpc_port = port; });
    server->serve(rpc::build_rpc_router({&state, nullptr}), rpc::rpc_body_limit, rpc::HandlerMode::kInline);

    {
        // A cached thumbnail is served only while its file is the one it was read from.
        const std::string bytes(24 * 1024, 'w');
        const fs::path file = root / "thumb.webp";
        std::ofstream(file, std::ios::binary) << bytes;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return 2;
        perf_cache::remember_thumb(vault.string() + ":ast_bench", file, perf_cache::thumb_file_stamp(st), bytes);
    }
    bool ok = true;
    auto report = [&](const char* name, const WrkResult& r, double target) {
        bool pass = !r.errors && r.rps >= target;
        ok = ok && pass;
        std::printf("%-28s %10.0f req/s  (target %.0f, errors: %s)  %s\n", name, r.rps, target, r.errors ? "yes" : "none",
                    pass ? "ok" : "FAIL");
        if (r.errors) std::printf("%s\n", r.raw.c_str());
    };
    report("GET /v1/health", run_wrk(port, "/v1/health"), 20000);
    report("cached thumbnail", run_wrk(port, std::string("/v1/media/thumb/ast_bench?k=") + kKey), 8000);
    {
        // The steps the media route adds for a cached thumbnail: alone, and with four threads
        // sharing the cache's lock as the server's request threads do.
        constexpr int kLookups = 200'000;
        for (const int kThreads : {1, 4}) {
            const std::string key = vault.string() + ":ast_bench";
            std::atomic<std::uint64_t> misses{0};
            std::vector<std::thread> threads;
            const auto t0 = std::chrono::steady_clock::now();
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&] {
                    for (int i = 0; i < kLookups; ++i) {
                        if (!perf_cache::fresh_thumb(key)) ++misses;
                    }
                });
            for (auto& t : threads) t.join();
            // Each thread made its lookups one after the other: the wall time over one thread's
            // count is what one request spent, contention included.
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kLookups;
            const bool pass = misses == 0 && us < 5.0;
            ok = ok && pass;
            std::printf("%-28s %10.2f µs a request (limit 5, %d threads)  %s\n", "thumbnail cache lookup", us, kThreads,
                        pass ? "ok" : "FAIL");
        }
    }

    // A sparse 2 GiB file: reads come from the page cache, so the figure is the server's own.
    const fs::path big = root / "big.mp4";
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0 || ::ftruncate(fd, 2LL << 30) != 0) return 2;
        ::close(fd);
    }
    const std::string target = std::string("/v1/fs/media?k=") + kKey + "&path=" + big.string();
    const long before = rss_kib("VmRSS:");
    auto whole = fetch(port, target, "");
    for (int i = 0; i < 64; ++i) fetch(port, target, "bytes=" + std::to_string(i * (32LL << 20)) + "-");
    const long growth_mb = (rss_kib("VmHWM:") - before) / 1024;
    const bool memory_ok = whole.first == 200 && whole.second == (2ULL << 30) && growth_mb < 32;
    ok = ok && memory_ok;
    std::printf("%-28s %10ld MB peak growth (limit 32; whole file %llu bytes)  %s\n", "2 GiB whole + 64 ranges",
                growth_mb, static_cast<unsigned long long>(whole.second), memory_ok ? "ok" : "FAIL");

    // 1,000 range requests released at once.
    constexpr int kClients = 1000;
    std::latch start(kClients);
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            std::mt19937_64 rng(i);
            const std::uint64_t first = rng() % ((2ULL << 30) - (1 << 20));
            start.arrive_and_wait();
            try {
                auto [status, length] =
                    fetch(port, target, "bytes=" + std::to_string(first) + "-" + std::to_string(first + 262143));
                if (status != 206 || length != 262144) ++failures;
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& t : clients) t.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ok = ok && failures == 0;
    std::printf("%-28s %10d failed of %d in %.2f s  %s\n", "1000 concurrent ranges", failures.load(), kClients, secs,
                failures == 0 ? "ok" : "FAIL");
    server->stop();
    return ok ? 0 : 1;
}
