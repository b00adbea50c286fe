// Removing the temporary files that interrupted atomic writes left in a vault: the walk of the
// whole vault folder and its cache folder that runs (on a thread of its own) at every vault
// open. It reports the time of one sweep of a generated vault with stale files planted in one
// asset folder in a hundred, then of sweeps that find nothing, and the time to open the vault
// (the sweep is queued there, not waited for).
//
//   bench_temp_sweep [count]      default: 20000
//
// Figures are with the folders in the page cache (the vault was just written); a cold start
// after a reboot reads the folder listings from disk and takes longer. Target: opening the
// vault is not held up by the sweep.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "generated_vault.h"
#include "vault/layout.h"
#include "vault/temp_sweep.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    char tmpl[] = "/tmp/bench-temp-sweep-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path home = tmpl;
    ::setenv("BREVONIX_HOME", (home / "home").c_str(), 1);
    const fs::path root = home / "Vault";
    bench::generate_vault(root, count);
    (void)vault::ensure_vault_initialized(root);  // indexes the sidecars
    vault::wait_for_background_temp_sweeps();

    int planted = 0;
    const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    for (int i = 0; i < count; i += 100) {
        const fs::path stale = bench::detail::asset_dir(root, i) / ".bw_tmp_stale0";
        bench::write_bytes(stale, "");
        ::utimensat(AT_FDCWD, stale.c_str(), old, 0);
        ++planted;
    }

    auto start = Clock::now();
    const std::size_t removed = vault::remove_stale_vault_temp_files(root);
    const double first = ms_since(start);
    std::vector<double> runs;
    for (int r = 0; r < 5; ++r) {
        start = Clock::now();
        (void)vault::remove_stale_vault_temp_files(root);
        runs.push_back(ms_since(start));
    }
    std::vector<double> opens;
    for (int r = 0; r < 5; ++r) {
        start = Clock::now();
        (void)vault::ensure_vault_initialized(root);
        opens.push_back(ms_since(start));
        vault::wait_for_background_temp_sweeps();
    }
    std::printf("vault of %d assets: sweep removing %zu of %d planted files %.1f ms; sweep finding none %.1f ms "
                "(median of 5); vault open %.1f ms (median of 5, sweep queued)\n",
                count, removed, planted, first, median(runs), median(opens));
    std::error_code ec;
    fs::remove_all(home, ec);
    return removed == static_cast<std::size_t>(planted) ? 0 : 1;
}
