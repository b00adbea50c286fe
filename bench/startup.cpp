// Time from starting the program to its loopback server answering `/v1/health`, with a vault
// of 10,000 assets whose index already exists (no rebuild at start), and the core's resident
// memory once it is idle. The browser shell is used, so no web view is part of the figure.
//
//   bench_startup [path to brevonix]      default: build/release/brevonix
//
// Targets: start-up under 300 ms (median of the runs); idle memory under 60 MB.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_launch.h"
#include "generated_vault.h"
#include "models/app_config.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

constexpr int kAssets = 10'000;
constexpr int kRuns = 7;
constexpr double kBudgetMs = 300;
constexpr double kMemoryBudgetMb = 60;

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
    bench::CoreRun last;
    for (int i = 0; i < kRuns; ++i) {
        last = bench::launch_core(program, home, 10, i == kRuns - 1 ? 2 : 0);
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
