// The agent hub's status with its eight client probes run side by side. Two cases, each in a
// HOME and PATH of the run's own: every client's tool present but never answering "--version"
// (each probe runs into its 1200 ms deadline), and no client installed at all. The baseline of
// the first case is one such probe on its own: the status should cost about one probe, not
// eight. Targets: under 1.5 s when every probe times out, under 200 ms when none is installed.
// Exits non-zero when a target is missed.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/cli_tools.h"
#include "agent/hub_status.h"
#include "media/scratch_dir.h"

using namespace brevonix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void hanging_tool(const fs::path& file) {
    std::ofstream(file) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(file, fs::perms(0755));
}

// The best of a few builds: the machine's other work only ever adds time.
double best_status_ms(const fs::path& config, int runs) {
    double best = 1e12;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        const auto status = mcp_host::build_mcp_hub_status(config, 47831);
        best = std::min(best, ms_since(t));
        if (status.local_cli_providers.size() != 8) {
            std::fprintf(stderr, "the status listed %zu clients\n", status.local_cli_providers.size());
            std::exit(1);
        }
    }
    return best;
}

}  // namespace

int main() {
    auto scratch = media::ScratchDir::create();
    const fs::path root = scratch->path();
    const fs::path config = root / "config";
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    fs::create_directories(root / "empty-home");
    fs::create_directories(root / "home");
    ::setenv("PATH", bin.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    // No client installed: an empty HOME and a PATH folder with nothing in it.
    ::setenv("HOME", (root / "empty-home").c_str(), 1);
    const double none_ms = best_status_ms(config, 5);

    // Every client's tool there, none answering.
    for (const char* name : {"claude", "codex", "gemini", "opencode", "cursor", "agy", "windsurf"}) hanging_tool(bin / name);
    ::setenv("HOME", (root / "home").c_str(), 1);
    const auto t_one = Clock::now();
    (void)mcp_host::probe_cli_version(bin / "claude");
    const double one_probe_ms = ms_since(t_one);
    const double hanging_ms = best_status_ms(config, 3);

    std::printf("hub status, no client installed:     %7.1f ms (target < 200 ms)\n", none_ms);
    std::printf("one probe running into its deadline:  %7.1f ms (baseline)\n", one_probe_ms);
    std::printf("hub status, every probe timing out:   %7.1f ms (%.2f× one probe; target < 1500 ms)\n", hanging_ms,
                hanging_ms / one_probe_ms);
    const bool ok = none_ms < 200 && hanging_ms < 1500;
    if (!ok) std::fprintf(stderr, "a target was missed\n");
    return ok ? 0 : 1;
}
