// The Eagle library import against the import of the same files from the disk. In one run:
//   1. generates `count` (default 10,000) distinct 320 x 240 PNGs and an Eagle library of them:
//      200 folders (20 top-level, 9 children each), one item folder per file with its
//      metadata.json (tags, two folders, a rating, a palette), the original and a thumbnail;
//   2. baseline: the PNGs imported into a fresh vault (vault::import_local_files, as the file
//      import command runs it);
//   3. the library imported into another fresh vault (eagle_import::import_eagle_library);
//   4. the same library imported again into that vault (every item found stored already).
// Targets: (3) at no less than 0.7 x the rate of (2); (4) at least 10 x faster than (3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_measure.h"
#include "common/json_codec.h"
#include "imports/eagle_import.h"
#include "ingest/local_import.h"
#include "media/scratch_dir.h"
#include "photo_files.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void write_text(const fs::path& p, const std::string& text) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::exit(2);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void write_library(const fs::path& lib, const fs::path& smalls, int count) {
    fs::create_directories(lib / "images");
    codec::json folders = codec::json::array();
    for (int top = 0; top < 20; ++top) {
        codec::json children = codec::json::array();
        for (int c = 0; c < 9; ++c)
            children.push_back({{"id", "F" + std::to_string(top) + "_" + std::to_string(c)},
                                {"name", "Child " + std::to_string(c)}});
        folders.push_back({{"id", "F" + std::to_string(top)}, {"name", "Folder " + std::to_string(top)}, {"children", children}});
    }
    write_text(lib / "metadata.json", codec::json{{"folders", folders}, {"tagsGroups", codec::json::array()}}.dump());
    for (int i = 0; i < count; ++i) {
        const std::string id = "ITEM" + std::to_string(100000 + i);
        const fs::path dir = lib / "images" / (id + ".info");
        fs::create_directories(dir);
        const int top = i % 20, child = (i / 20) % 9;
        codec::json meta = {{"id", id},
                            {"name", "small-" + std::to_string(i)},
                            {"ext", "png"},
                            {"size", 0},
                            {"tags", {"bench", "t" + std::to_string(i % 50)}},
                            {"folders", {"F" + std::to_string(top), "F" + std::to_string(top) + "_" + std::to_string(child)}},
                            {"star", i % 6},
                            {"isDeleted", false},
                            {"width", 320},
                            {"height", 240},
                            {"btime", 1700000000000LL + i},
                            {"palettes", {{{"color", {i % 256, 40, 90}}, {"ratio", 60}}}}};
        write_text(dir / "metadata.json", meta.dump());
        const fs::path original = smalls / ("small-" + std::to_string(i) + ".png");
        fs::copy_file(original, dir / ("small-" + std::to_string(i) + ".png"));
        fs::copy_file(original, dir / ("small-" + std::to_string(i) + "_thumbnail.png"));
    }
}

struct Figures {
    double seconds = 0;
    unsigned long long created = 0;
    unsigned long long deduplicated = 0;
    unsigned long long failed = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    auto scratch = media::ScratchDir::create();
    if (!scratch || count <= 0) return 2;
    const char* keep = std::getenv("BREVONIX_BENCH_DIR");
    const fs::path files_dir = keep ? fs::path(keep) / ("eagle-import-" + std::to_string(count)) : scratch->path() / "files";
    const fs::path smalls = files_dir / "small";
    const fs::path library = files_dir / "Bench.library";
    ::setenv("BREVONIX_HOME", (scratch->path() / "home").c_str(), 1);
    if (!fs::exists(files_dir / "complete")) {
        fs::remove_all(files_dir);
        fs::create_directories(smalls);
        const auto start = Clock::now();
        (void)bench::in_child<int>([&] {
            bench::generate_small_pngs(smalls, count);
            return 0;
        });
        write_library(library, smalls, count);
        std::printf("generated %d PNGs of 320 x 240 and their library in %.1f s\n", count, seconds_since(start));
        write_text(files_dir / "complete", "");
    }
    std::printf("load before %s\n", bench::load_average().c_str());

    const auto [local, local_peak] = bench::in_child<Figures>([&] {
        const fs::path vault = scratch->path() / "vault-files";
        (void)vault::ensure_vault_initialized(vault);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) paths.push_back((smalls / ("small-" + std::to_string(i) + ".png")).string());
        const auto start = Clock::now();
        const auto outcome = vault::import_local_files(vault, paths, {}, {});
        return Figures{seconds_since(start), outcome.created, 0};
    });
    std::printf("import of the files: %.2f s (%.1f files/s), %llu created, peak %.0f MB\n", local.seconds,
                count / local.seconds, local.created, local_peak);

    const fs::path vault = scratch->path() / "vault-eagle";
    auto eagle_run = [&] {
        return bench::in_child<Figures>([&] {
            (void)vault::ensure_vault_initialized(vault);
            const auto start = Clock::now();
            const auto report = eagle_import::import_eagle_library(library.string(), vault, {});
            const double seconds = seconds_since(start);
            // What went wrong, said by the child itself (the figures cross the pipe as numbers).
            for (std::size_t i = 0; i < std::min<std::size_t>(3, report.warnings.size()); ++i)
                std::fprintf(stderr, "warning: %s\n", report.warnings[i].c_str());
            return Figures{seconds, report.imported_count, report.deduplicated_count, report.failed_count};
        });
    };
    const auto [first, first_peak] = eagle_run();
    std::printf("Eagle import: %.2f s (%.1f items/s), %llu imported, %llu failed, peak %.0f MB\n", first.seconds,
                count / first.seconds, first.created, first.failed, first_peak);
    const auto [again, again_peak] = eagle_run();
    std::printf("Eagle import again: %.2f s (%.1f items/s), %llu deduplicated, peak %.0f MB\n", again.seconds,
                count / again.seconds, again.deduplicated, again_peak);

    const double rate_ratio = local.seconds / first.seconds;
    const double again_speedup = first.seconds / again.seconds;
    std::printf("Eagle import rate / file import rate = %.2f (target >= 0.7)\n", rate_ratio);
    std::printf("first Eagle import / second = %.1f x (target >= 10)\n", again_speedup);
    const bool all_in = local.created == static_cast<unsigned long long>(count) &&
                        first.created == static_cast<unsigned long long>(count) &&
                        again.deduplicated == static_cast<unsigned long long>(count);
    return rate_ratio >= 0.7 && again_speedup >= 10 && all_in ? 0 : 1;
}
