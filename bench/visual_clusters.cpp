// The near-duplicate scan and the workspace cockpit over generated picture libraries.
//
// 1. 3,000 pictures with WebP thumbnails (24 drawn kinds, each asset's own stored file and
//    thumbnail, every asset with a SHA-256 of its own): the first scan computes every hash from
//    the thumbnails and stores it in the index and the sidecars; the re-scan reads the cached
//    hashes. Targets: under 20 s and under 2 s on 2 cores (run under `taskset -c 0,1`).
// 2. The cockpit summary on a 10,000-asset library whose hashes are warm, median of 7.
//    Target: under 300 ms.
// 3. The worst case: the cockpit command through the dispatcher on a library with no hash yet
//    (it computes them first), while the window's kind of short call (the overview) is made
//    every 16 ms: how long the cockpit took and how long the short calls waited meanwhile.
//
//   bench_visual_clusters [pictures] [cockpit-assets]
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/preferences.h"
#include "app/startup.h"
#include "cockpit/cockpit_summary.h"
#include "cockpit/commands.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "quiet_shell.h"
#include "common/ids.h"
#include "db/open.h"
#include "generated_vault.h"
#include "smart/visual_clusters.h"
#include "support/temp_dir.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The generator gives every asset one placeholder SHA-256, which would join them all as exact
// duplicates; a real library's files differ.
void give_own_checksums(SQLite::Database& db) {
    db.exec("UPDATE assets SET sha256 = printf('%064d', rowid), visual_phash = NULL");
}

fs::path make_library(const fs::path& home, const std::string& name, int count) {
    const fs::path vault = home / name;
    bench::generate_vault(vault, bench::GeneratedVaultOptions{.count = count, .pictures = true, .versions = true});
    (void)vault::ensure_vault_initialized(vault);
    auto db = db::open_vault_db(vault);
    give_own_checksums(db);
    return vault;
}

}  // namespace

int main(int argc, char** argv) {
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int cockpit_assets = argc > 2 ? std::atoi(argv[2]) : 10'000;
    testing::TempDir home;
    ::setenv("BREVONIX_HOME", (home / "home").c_str(), 1);
    std::printf("cores seen: %u\n", std::thread::hardware_concurrency());

    {
        const fs::path vault = make_library(home.path(), "scan-vault", pictures);
        auto db = db::open_vault_db(vault);
        // One thread decoding thumbnails alone, for the share of the scan that is decoding.
        const int sample = std::min(pictures, 300);
        auto start = Clock::now();
        for (int i = 0; i < sample; ++i) {
            const std::string id = bench::detail::asset_id(i);
            (void)smart_organize::compute_visual_dhash_for_path(vault, id, {});
        }
        std::printf("one thread: %.2f ms a thumbnail hash (%d thumbnails)\n", ms_since(start) / sample, sample);
        start = Clock::now();
        const auto first = smart_organize::scan_visual_clusters(vault, db, 8, 47831, "key");
        const double first_ms = ms_since(start);
        SQLite::Statement distinct(db, "SELECT COUNT(DISTINCT visual_phash) FROM assets");
        distinct.executeStep();
        std::printf("distinct hashes: %d\n", distinct.getColumn(0).getInt());
        start = Clock::now();
        const auto again = smart_organize::scan_visual_clusters(vault, db, 8, 47831, "key");
        const double again_ms = ms_since(start);
        std::printf("first scan of %d pictures: %.0f ms (%llu hashed now, %llu clusters, %llu redundant)  target < 20000\n",
                    pictures, first_ms, static_cast<unsigned long long>(first.newly_hashed),
                    static_cast<unsigned long long>(first.cluster_count),
                    static_cast<unsigned long long>(first.total_redundant_items));
        std::printf("cached re-scan: %.0f ms (%llu hashed now)  target < 2000; first / cached = %.1f x\n", again_ms,
                    static_cast<unsigned long long>(again.newly_hashed), first_ms / std::max(again_ms, 1.0));
    }
    {
        const fs::path vault = make_library(home.path(), "cockpit-vault", cockpit_assets);
        auto db = db::open_vault_db(vault);
        (void)cockpit_triage::build_workspace_cockpit_summary(vault, db, 47831, "key", vault::now_ms());  // warms
        std::vector<double> runs;
        for (int i = 0; i < 7; ++i) {
            const auto start = Clock::now();
            const auto s = cockpit_triage::build_workspace_cockpit_summary(vault, db, 47831, "key", vault::now_ms());
            runs.push_back(ms_since(start));
            if (s.total_assets != cockpit_assets) std::printf("unexpected total %lld\n", static_cast<long long>(s.total_assets));
        }
        std::sort(runs.begin(), runs.end());
        std::printf("cockpit on %d assets, warm hashes: median %.1f ms (min %.1f, max %.1f)  target < 300\n",
                    cockpit_assets, runs[runs.size() / 2], runs.front(), runs.back());
    }
    {
        const fs::path vault = bench::generate_home_with_vault(
            home / "cold-home", bench::GeneratedVaultOptions{.count = cockpit_assets, .pictures = true, .versions = true});
        {
            auto db = db::open_vault_db(vault);
            give_own_checksums(db);
        }
        db::close_idle_connections();
        SharedState state(app::prepare_core_state(home / "cold-home" / "config", {}));
        app::Runtime runtime(2, 4);
        bench::QuietShell shell;
        bench::NoDesktop desktop;
        app::CoreServices core{runtime, shell, desktop, state};
        app::CommandTable table = app::build_command_table();
        app::register_app_commands(table);
        cockpit_triage::register_cockpit_commands(table);
        app::Dispatcher dispatcher(table, core, runtime);
        (void)dispatcher.call("get_vault_overview", codec::json::object());

        std::atomic<bool> done{false};
        app::CommandOutcome cockpit;
        const auto start = Clock::now();
        double cockpit_ms = 0;
        dispatcher.dispatch("cmd_get_workspace_cockpit", codec::json::object(), [&](app::CommandOutcome out) {
            cockpit_ms = ms_since(start);
            cockpit = std::move(out);
            done = true;
        });
        std::vector<double> short_calls;
        while (!done) {
            const auto t = Clock::now();
            (void)dispatcher.call("get_vault_overview", codec::json::object());
            short_calls.push_back(ms_since(t));
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        runtime.drain();
        if (!cockpit.ok) std::printf("the cockpit failed: %s\n", cockpit.text.c_str());
        std::sort(short_calls.begin(), short_calls.end());
        std::printf("cockpit on %d assets with no hash yet, through the dispatcher: %.0f ms; %zu overview calls meanwhile, "
                    "median %.1f ms, slowest %.1f ms\n",
                    cockpit_assets, cockpit_ms, short_calls.size(),
                    short_calls.empty() ? 0.0 : short_calls[short_calls.size() / 2],
                    short_calls.empty() ? 0.0 : short_calls.back());
    }
    return 0;
}
