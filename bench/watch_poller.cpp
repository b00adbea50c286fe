// One pass of the watched-folder poller: the rules file read, the open vault's projects read
// from its index, and every watched folder listed. Ten watched folders of 200 media files each
// (2,000 files) in an indexed vault with 50 projects.
//
//   bench_watch_poller [folders] [files per folder]      default: 10 200
//
// Reports the first pass (which records every folder), the median of passes that find nothing
// new, and the median of passes in which each folder has 5 new files to announce. Target: a pass
// over 2,000 files under 50 ms. Exits non-zero when a pass that finds nothing misses it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/core_services.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "generated_vault.h"
#include "ingest/watch_folder_poller.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class CountingSink : public app::EventSink {
public:
    void emit(std::string_view, const codec::json& payload) override { files += payload["files"].size(); }
    std::size_t files = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int folders = argc > 1 ? std::atoi(argv[1]) : 10;
    const int per_folder = argc > 2 ? std::atoi(argv[2]) : 200;
    char tmpl[] = "/tmp/bench-watch-poller-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path home = tmpl;
    ::setenv("BREVONIX_HOME", (home / "home").c_str(), 1);

    const fs::path root = home / "Vault";
    (void)vault::ensure_vault_initialized(root);
    {
        SQLite::Database db = db::open_vault_db(root);
        SQLite::Statement insert(db, "INSERT INTO projects (id, name, sort_order, created_at) VALUES (?1, ?2, ?3, ?3)");
        for (int i = 0; i < 50; ++i) {
            insert.bind(1, "prj_" + std::to_string(i));
            insert.bind(2, "Client project " + std::to_string(i));
            insert.bind(3, i);
            insert.exec();
            insert.reset();
        }
    }

    const fs::path config = home / "config";
    std::vector<watch_folders::WatchFolderRule> rules;
    const std::string kinds[] = {".png", ".jpg", ".mp4", ".pdf", ".txt"};
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = home / "watched" / ("folder" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < per_folder; ++i)
            bench::write_bytes(folder / ("render " + std::to_string(i) + kinds[i % 5]), "content");
        rules.push_back({"wf_" + std::to_string(f), folder.string(), folder.filename().string(), true, std::nullopt,
                         false, 0});
    }
    watch_folders::save_watch_folders(config, rules);

    SharedState state(SharedCoreState{});
    state.write([&](SharedCoreState& s) { s.vault_root = root; });
    CountingSink sink;
    watch_folders::WatchFolderPass pass(config, state, sink);

    auto start = Clock::now();
    (void)pass.run();
    const double recording = ms_since(start);

    std::vector<double> quiet;
    for (int r = 0; r < 15; ++r) {
        start = Clock::now();
        (void)pass.run();
        quiet.push_back(ms_since(start));
    }

    std::vector<double> announcing;
    for (int r = 0; r < 5; ++r) {
        for (const auto& rule : rules)
            for (int i = 0; i < 5; ++i)
                bench::write_bytes(fs::path(rule.path) / ("new " + std::to_string(r) + "-" + std::to_string(i) + ".png"),
                                   "new");
        start = Clock::now();
        (void)pass.run();
        announcing.push_back(ms_since(start));
    }

    const std::size_t expected = static_cast<std::size_t>(folders) * 25;
    std::printf("%d watched folders, %d files: recording pass %.2f ms; pass finding nothing %.2f ms (median of 15); "
                "pass announcing %d files %.2f ms (median of 5); %zu of %zu new files announced; target 50 ms\n",
                folders, folders * per_folder, recording, median(quiet), folders * 5, median(announcing), sink.files,
                expected);
    std::error_code ec;
    fs::remove_all(home, ec);
    return median(quiet) < 50.0 && sink.files == expected ? 0 : 1;
}
