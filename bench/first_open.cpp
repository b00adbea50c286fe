// The first open of a vault the studio did not write: 20,000 assets (71 in a hundred small PNG
// pictures, the rest text notes) with their sidecars, but no index and no thumbnails. The
// program is started in browser mode on it and timed from process start to its first answer of
// `/v1/health`; the start-up rebuild (every sidecar read, every row written) lies between,
// while the thumbnails are made in the background from then on. The moments the sidecars are
// read and the last row is written are taken from the program's progress lines.
//
//   bench_first_open [path to brevonix] [runs] [assets]     defaults: build/release/brevonix, 1, 20000
//
// Before that, what one thumbnail costs, step by step, on the generated pictures: reading and
// decoding to thumbnail size, the lossless WebP encoding, and storing the file through the
// atomic writer (flushed to disk, folder synced) against a plain write and rename. After the
// health answer the program runs on until every picture has its thumbnail; their rates beside
// the rebuild and after it give the time a library of a million pictures would take (budget
// 15 min).
// Target: health within 15 s of start on an 8-core machine, for the 20,000 assets (other counts,
// such as 200,000 to see whether the thumbnail rate holds as the cache folder fills, are reported
// without a target).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/control_file.h"
#include "common/atomic_write.h"
#include "common/file_io.h"
#include "db/cache_dir.h"
#include "generated_vault.h"
#include "media/vips_support.h"
#include "models/app_config.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultAssets = 20'000;
constexpr double kBudgetSeconds = 15;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

bool health_answers(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            ok = n > 12 && std::string_view(buf, static_cast<std::size_t>(n)).starts_with("HTTP/1.1 200");
        }
    }
    ::close(fd);
    return ok;
}

std::uint16_t port_from_control_file(const fs::path& config_dir) {
    std::ifstream in(mcp_host::control_file_path(config_dir));
    const auto control = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    return control.is_object() ? control.value("port", std::uint16_t{0}) : std::uint16_t{0};
}

// Seconds from start to the moments the program's progress lines and its health answer show;
// negative for what did not come within 600 s.
struct OpenTimes {
    double sidecars_read = -1;  // every sidecar read
    double rows_written = -1;   // the index's last row written (the rebuild's database phase done)
    double health = -1;         // the first healthy answer
    double thumbnails = -1;     // every picture's thumbnail made (when waited for)
    std::size_t thumbnails_at_health = 0;  // made beside the rebuild, before the health answer
};

std::size_t thumbnails_made(const fs::path& vault) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(db::thumbs_dir(vault), ec), end; !ec && it != end; it.increment(ec))
        n += it->path().extension() == ".webp";
    return n;
}

// Reads the progress lines written so far and notes the moments first seen.
void note_progress(const fs::path& log, double seconds, OpenTimes& times) {
    if (times.rows_written >= 0) return;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (times.sidecars_read < 0 && line.find("sidecars read") != std::string::npos) times.sidecars_read = seconds;
        // "Indexing the vault: 20,000 of 20,000 assets written" ends the step.
        const std::string head = "Indexing the vault: ", tail = " assets written";
        if (!line.starts_with(head) || !line.ends_with(tail)) continue;
        const std::string counts = line.substr(head.size(), line.size() - head.size() - tail.size());
        const auto of = counts.find(" of ");
        if (of != std::string::npos && counts.substr(0, of) == counts.substr(of + 4)) times.rows_written = seconds;
    }
}

// With `pictures` > 0, the program is left running after its health answer until the
// thumbnails of that many pictures are made (or none came for a minute).
OpenTimes launch(const std::string& program, const fs::path& home, const fs::path& log, const fs::path& vault,
                 std::size_t pictures) {
    const fs::path config_dir = home / "config";
    fs::remove(mcp_host::control_file_path(config_dir));
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("BREVONIX_HOME", home.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen(log.c_str(), "w", stderr) == nullptr)
            ::_exit(126);
        ::execl(program.c_str(), program.c_str(), "--browser", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    OpenTimes times;
    while (ms_since(start) < 600'000) {
        const double seconds = ms_since(start) / 1000;
        note_progress(log, seconds, times);
        if (std::uint16_t port = port_from_control_file(config_dir); port && health_answers(port)) {
            times.health = seconds;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    note_progress(log, ms_since(start) / 1000, times);
    if (times.health >= 0 && pictures > 0) {
        times.thumbnails_at_health = thumbnails_made(vault);
        std::size_t seen = 0;
        auto last_new = Clock::now();
        while (ms_since(last_new) < 60'000) {
            const std::size_t made = thumbnails_made(vault);
            if (made >= pictures) {
                times.thumbnails = ms_since(start) / 1000;
                break;
            }
            if (made != seen) {
                seen = made;
                last_new = Clock::now();
            }
            // Counting a large folder takes a core's time of its own: less often then.
            std::this_thread::sleep_for(std::chrono::milliseconds(pictures > 50'000 ? 1000 : 100));
        }
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return times;
}

// The steps of one thumbnail, on the pictures of the first `n` assets, one after the other.
void thumbnail_steps(const fs::path& vault, const fs::path& scratch, int n) {
    double decode = 0, encode = 0, atomic = 0, plain = 0;
    fs::create_directories(scratch);
    for (int i = 0; i < n; ++i) {
        auto t = Clock::now();
        const std::string bytes = read_file_bytes(bench::detail::asset_dir(vault, i) / "picture.png");
        auto thumb = media::thumbnail_from_buffer(bytes, 560, media::LoaderSet::kWebImages, media::Enlarge::kYes);
        if (!thumb) throw std::runtime_error("a generated picture did not decode");
        decode += ms_since(t);
        t = Clock::now();
        const std::string webp = media::encode_webp_lossless(thumb->image);
        encode += ms_since(t);
        t = Clock::now();
        media::write_atomic_impl(scratch / ("a" + std::to_string(i) + ".webp"), webp, false);
        atomic += ms_since(t);
        t = Clock::now();
        const fs::path tmp = scratch / ("p" + std::to_string(i) + ".tmp");
        bench::write_bytes(tmp, webp);
        fs::rename(tmp, scratch / ("p" + std::to_string(i) + ".webp"));
        plain += ms_since(t);
    }
    std::printf("one thumbnail (mean of %d): decode and scale %.1f ms, lossless WebP %.1f ms, "
                "atomic write with syncs %.2f ms, plain write and rename %.2f ms\n",
                n, decode / n, encode / n, atomic / n, plain / n);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : "build/release/brevonix";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int assets = argc > 3 ? std::max(100, std::atoi(argv[3])) : kDefaultAssets;
    if (::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "first_open: %s is not an executable (run `make build-release` first)\n", program.c_str());
        return 2;
    }
    char tmpl[] = "/tmp/brevonix-first-open-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const fs::path home = tmpl;
    const fs::path vault = home / "Vault";
    ::setenv("BREVONIX_HOME", home.c_str(), 1);
    bench::generate_vault(vault, {.count = assets, .pictures = true, .thumbnails = false, .image_percent = 71});
    models::AppPersistedConfig config;
    config.current_vault_path = vault.string();
    models::write_app_config(home / "config", config);
    thumbnail_steps(vault, home / "steps", 24);
    std::size_t pictures = 0;
    for (int i = 0; i < assets; ++i) pictures += fs::exists(bench::detail::asset_dir(vault, i) / "picture.png");

    const fs::path cache = db::local_cache_dir(vault);
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        // No index and no thumbnails: the vault as another program left it.
        fs::remove_all(cache);
        const fs::path log = home / ("run" + std::to_string(run) + ".log");
        const OpenTimes times = launch(program, home, log, vault, pictures);
        const std::size_t thumbs = thumbnails_made(vault);
        const bool pass = times.health >= 0 && (assets != kDefaultAssets || times.health <= kBudgetSeconds);
        ok = ok && pass;
        std::printf("first open of a %d-asset vault: health after %.1f s (budget %.0f s), %zu thumbnails made  %s\n",
                    assets, times.health, kBudgetSeconds, thumbs, pass ? "ok" : "OVER");
        // The rebuild's phases as the program's own progress lines show them (polled every 5 ms).
        std::printf("  sidecars read after %.2f s; rows written after %.2f s (database phase %.2f s)\n",
                    times.sidecars_read, times.rows_written,
                    times.rows_written >= 0 && times.sidecars_read >= 0 ? times.rows_written - times.sidecars_read : -1);
        // The thumbnails are made from the moment the sidecars are read, beside the rest of the
        // rebuild on the cores it leaves, then alone after the health answer. A million pictures:
        // the rebuild's phases grown in proportion, the thumbnails made beside it at the rate seen
        // beside it, the rest at the rate seen after it.
        if (times.thumbnails > times.health && times.health > times.sidecars_read && times.sidecars_read >= 0) {
            const double beside = static_cast<double>(times.thumbnails_at_health) / (times.health - times.sidecars_read);
            const double alone =
                static_cast<double>(pictures - times.thumbnails_at_health) / (times.thumbnails - times.health);
            const double scale = 1e6 / assets;
            const double made_beside = std::min(1e6, beside * (times.health - times.sidecars_read) * scale);
            const double million = times.health * scale + (1e6 - made_beside) / alone;
            std::printf("  all %zu thumbnails made after %.1f s: %zu of them (%.0f a second) before the health answer, "
                        "the rest %.0f a second; a million pictures at these rates: about %.1f min (budget 15 min)\n",
                        pictures, times.thumbnails, times.thumbnails_at_health, beside, alone, million / 60);
        } else {
            std::printf("  the thumbnails were not all made (%zu of %zu)\n", thumbs, pictures);
        }
        // What the program showed on its terminal meanwhile (its progress lines).
        std::ifstream shown(log);
        for (std::string line; std::getline(shown, line);) std::printf("  | %s\n", line.c_str());
    }
    fs::remove_all(home);
    return ok ? 0 : 1;
}
