// The import of local files as the interface starts it, on every core, against the thumbnail
// tool run on as many processes as the machine has cores. In one run:
//   1. generates `count` (default 1,000) distinct 4000 x 3000 JPEGs and as many 320 x 240 PNGs;
//   2. baseline: `vipsthumbnail -s 560` over the JPEGs, split over one process per core;
//   3. the import of the JPEGs into a fresh vault (vault::import_local_files, as the import
//      command calls it), in a child process whose peak resident memory is its own;
//   4. the import of the small PNGs into another fresh vault.
// Targets: (3) at no less than 0.8 x the rate of (2); (4) at 300 files/s or more.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "child_measure.h"
#include "ingest/local_import.h"
#include "media/scratch_dir.h"
#include "photo_files.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct ImportFigures {
    double seconds = 0;
    unsigned long long created = 0;
    unsigned long long skipped = 0;
};

// One `vipsthumbnail` process per core, each over its own share of the files, started at once.
double thumbnail_tool_seconds(const std::vector<fs::path>& files, const fs::path& out_dir, unsigned processes) {
    fs::create_directories(out_dir);
    const auto start = Clock::now();
    std::vector<pid_t> children;
    for (unsigned p = 0; p < processes; ++p) {
        std::vector<std::string> args = {"vipsthumbnail", "-s", "560", "-o", (out_dir / "%s.webp").string()};
        for (std::size_t i = p; i < files.size(); i += processes) args.push_back(files[i].string());
        if (args.size() == 5) continue;
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("vipsthumbnail", argv.data());
            std::_Exit(127);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "vipsthumbnail failed\n");
        std::exit(2);
    }
    return seconds_since(start);
}

std::pair<ImportFigures, double> import_in_child(const fs::path& vault_root, const std::vector<fs::path>& files) {
    return bench::in_child<ImportFigures>([&] {
        (void)vault::ensure_vault_initialized(vault_root);
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f.string());
        const auto start = Clock::now();
        vault::ImportControl control;
        if (const char* w = std::getenv("BREVONIX_IMPORT_WORKERS")) control.workers = static_cast<unsigned>(std::atoi(w));
        const auto outcome = vault::import_local_files(vault_root, paths, {}, {}, control);
        return ImportFigures{seconds_since(start), outcome.created, outcome.skipped.size()};
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    // A second argument "jpeg" or "png" runs only that half (while tuning); the targets then
    // are not judged.
    const std::string only = argc > 2 ? argv[2] : "";
    auto scratch = media::ScratchDir::create();
    if (!scratch || count <= 0) return 2;
    // The generated files are kept under BREVONIX_BENCH_DIR when it is set, for the next run.
    const char* keep = std::getenv("BREVONIX_BENCH_DIR");
    const fs::path files_dir =
        keep ? fs::path(keep) / ("import-files-" + std::to_string(count)) : scratch->path() / "files";
    const fs::path photos = files_dir / "photos";
    const fs::path smalls = files_dir / "small";
    ::setenv("BREVONIX_HOME", (scratch->path() / "home").c_str(), 1);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    if (!fs::exists(files_dir / "complete")) {
        fs::remove_all(files_dir);
        fs::create_directories(photos);
        fs::create_directories(smalls);
        // Generated in a child: this process starts no libvips threads before it forks.
        const auto start = Clock::now();
        (void)bench::in_child<int>([&] {
            bench::generate_photos(photos, count);
            bench::generate_small_pngs(smalls, count);
            return 0;
        });
        std::printf("generated %d JPEGs of 4000 x 3000 and %d PNGs of 320 x 240 in %.1f s\n", count, count,
                    seconds_since(start));
        std::FILE* done = std::fopen((files_dir / "complete").c_str(), "w");
        if (done) std::fclose(done);
    }
    std::vector<fs::path> jpegs, pngs;
    for (int i = 0; i < count; ++i) {
        jpegs.push_back(photos / ("photo-" + std::to_string(i) + ".jpg"));
        pngs.push_back(smalls / ("small-" + std::to_string(i) + ".png"));
    }

    std::printf("cores %u, load before %s\n", cores, bench::load_average().c_str());
    if (only == "png" || only == "jpeg") {
        const auto [figures, peak] = import_in_child(scratch->path() / "vault", only == "png" ? pngs : jpegs);
        std::printf("import of the %s files: %.2f s (%.1f files/s), %llu created, peak %.0f MB, load %s\n",
                    only.c_str(), figures.seconds, count / figures.seconds, figures.created, peak,
                    bench::load_average().c_str());
        return 0;
    }
    const double tool = thumbnail_tool_seconds(jpegs, scratch->path() / "tool-out", cores);
    std::printf("vipsthumbnail -s 560, %u processes: %.2f s (%.1f files/s), load %s\n", cores, tool, count / tool,
                bench::load_average().c_str());
    const auto [photo_import, photo_peak] = import_in_child(scratch->path() / "vault-photos", jpegs);
    std::printf("import of the JPEGs: %.2f s (%.1f files/s), %llu created, %llu not imported, peak %.0f MB, load %s\n",
                photo_import.seconds, count / photo_import.seconds, photo_import.created, photo_import.skipped,
                photo_peak, bench::load_average().c_str());
    const auto [png_import, png_peak] = import_in_child(scratch->path() / "vault-pngs", pngs);
    std::printf("import of the small PNGs: %.2f s (%.1f files/s), %llu created, peak %.0f MB, load %s\n",
                png_import.seconds, count / png_import.seconds, png_import.created, png_peak,
                bench::load_average().c_str());

    const double ratio = tool / photo_import.seconds;
    const double png_rate = count / png_import.seconds;
    std::printf("JPEG import rate / vipsthumbnail rate = %.2f (target >= 0.8)\n", ratio);
    std::printf("small PNG import = %.0f files/s (target >= 300)\n", png_rate);
    const bool all_in = photo_import.created == static_cast<unsigned long long>(count) &&
                        png_import.created == static_cast<unsigned long long>(count);
    return ratio >= 0.8 && png_rate >= 300 && all_in ? 0 : 1;
}
