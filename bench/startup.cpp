// Time from starting the program to its loopback server answering `/v1/health`, with a vault
// of 10,000 assets whose index already exists (no rebuild at start), and the core's resident
// memory once it is idle. The browser shell is used, so no web view is part of the figure.
//
//   bench_startup [path to brevonix]      default: build/release/brevonix
//
// Targets: start-up under 300 ms (median of the runs); idle memory under 60 MB.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/control_file.h"
#include "generated_vault.h"
#include "models/app_config.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAssets = 10'000;
constexpr int kRuns = 7;
constexpr double kBudgetMs = 300;
constexpr double kMemoryBudgetMb = 60;

// The status line of GET /v1/health on the port, or empty when nothing answers yet.
std::string health_status(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string status;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buf[256];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) status.assign(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (auto eol = status.find("\r\n"); eol != std::string::npos) status.resize(eol);
    return status;
}

std::uint16_t port_from_control_file(const fs::path& config_dir) {
    std::ifstream in(mcp_host::control_file_path(config_dir));
    const auto control = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    return control.is_object() ? control.value("port", std::uint16_t{0}) : std::uint16_t{0};
}

long resident_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Run {
    double ms = -1;
    std::string status;
    long rss_kb = -1;
};

Run launch(const std::string& program, const fs::path& home, bool measure_memory) {
    const fs::path config_dir = home / "config";
    fs::remove(mcp_host::control_file_path(config_dir));
    std::fflush(stdout);  // the child must not inherit unwritten output
    const auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("BREVONIX_HOME", home.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
        ::execl(program.c_str(), program.c_str(), "--browser", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Run run;
    while (std::chrono::duration<double>(Clock::now() - start).count() < 10) {
        if (std::uint16_t port = port_from_control_file(config_dir)) {
            run.status = health_status(port);
            if (!run.status.empty()) {
                run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (measure_memory && run.ms >= 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        run.rss_kb = resident_kb(pid);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : "build/release/brevonix";
    if (::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "startup: %s is not an executable (run `make build-release` first)\n", program.c_str());
        return 2;
    }
    char tmpl[] = "/tmp/brevonix-startup-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const fs::path home = tmpl;
    const fs::path vault = home / "Vault";
    // The index lives in the home's cache folder; generate and index the vault there once.
    ::setenv("BREVONIX_HOME", home.c_str(), 1);
    bench::generate_vault(vault, kAssets);
    (void)vault::ensure_vault_initialized(vault);  // an empty index over sidecars is rebuilt
    models::AppPersistedConfig config;
    config.current_vault_path = vault.string();
    models::write_app_config(home / "config", config);

    std::vector<double> times;
    Run last;
    for (int i = 0; i < kRuns; ++i) {
        last = launch(program, home, i == kRuns - 1);
        std::printf("run %d: %.1f ms  (%s)\n", i + 1, last.ms, last.status.c_str());
        if (last.ms >= 0) times.push_back(last.ms);
    }
    fs::remove_all(home);
    if (times.empty()) {
        std::fprintf(stderr, "startup: the server never answered\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double rss_mb = static_cast<double>(last.rss_kb) / 1024.0;
    std::printf("start-up to /v1/health, %d-asset vault: median %.1f ms (budget %.0f ms) %s\n", kAssets, median,
                kBudgetMs, median <= kBudgetMs ? "ok" : "OVER");
    std::printf("idle resident memory: %.1f MB (budget %.0f MB) %s\n", rss_mb, kMemoryBudgetMb,
                rss_mb <= kMemoryBudgetMb ? "ok" : "OVER");
    return 0;
}
