// Ingest of photos from files against the thumbnail work alone, and re-ingest of the same
// files. Generates `count` (default 1,000) distinct 4000 x 3000 JPEGs, then in the same run:
//   1. thumbnails alone: each file read, decoded with shrink-on-load into 560 x 560 and
//      encoded as lossless WebP with libvips (the baseline);
//   2. ingest: each file read and handed to the ingest core of a fresh vault;
//   3. re-ingest: the same files again, each found as a duplicate by its content hash.
// Targets: (2) at most 1.3 x (1); (2) at least 10 x (3).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "photo_files.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/scratch_dir.h"
#include "media/vips_support.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    auto scratch = media::ScratchDir::create();
    if (!scratch || count <= 0) return 2;
    const fs::path photos = scratch->path() / "photos";
    const fs::path vault_root = scratch->path() / "vault";
    fs::create_directories(photos);
    ::setenv("BREVONIX_HOME", (scratch->path() / "home").c_str(), 1);

    auto start = Clock::now();
    bench::generate_photos(photos, count);
    std::printf("generated %d JPEGs of 4000 x 3000 in %.1f s\n", count, seconds_since(start));
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) files.push_back(photos / ("photo-" + std::to_string(i) + ".jpg"));

    start = Clock::now();
    std::size_t webp_bytes = 0;
    for (const auto& f : files) {
        const std::string bytes = read_file_bytes(f);
        auto thumb = media::thumbnail_from_buffer(bytes, 560, media::LoaderSet::kWebImages);
        if (thumb) webp_bytes += media::encode_webp_lossless(thumb->image).size();
    }
    const double thumbs = seconds_since(start);

    (void)vault::ensure_vault_initialized(vault_root);
    SQLite::Database db = db::open_vault_db(vault_root);
    auto ingest_all = [&](int& deduplicated) {
        deduplicated = 0;
        const auto t0 = Clock::now();
        for (const auto& f : files) {
            models::IngestAssetPayload p;
            p.provider = "bench";
            p.origin_type = "import";
            p.file_name = f.filename().string();
            const std::string bytes = read_file_bytes(f);
            if (vault::ingest_asset_bytes_with_edge_override(vault_root, db, p, bytes, std::nullopt).deduplicated)
                ++deduplicated;
        }
        return seconds_since(t0);
    };
    int first_dups = 0, second_dups = 0;
    const double ingest = ingest_all(first_dups);
    const double reingest = ingest_all(second_dups);

    std::printf("thumbnails alone: %.2f s (%.1f ms per file, %zu WebP bytes)\n", thumbs, 1000 * thumbs / count,
                webp_bytes);
    std::printf("ingest:           %.2f s (%.1f ms per file, %d duplicates)\n", ingest, 1000 * ingest / count,
                first_dups);
    std::printf("re-ingest:        %.2f s (%.1f ms per file, %d duplicates)\n", reingest, 1000 * reingest / count,
                second_dups);
    std::printf("ingest / thumbnails = %.3f (target <= 1.3)\n", ingest / thumbs);
    std::printf("ingest / re-ingest  = %.1f (target >= 10)\n", ingest / reingest);
    return (ingest / thumbs <= 1.3 && ingest / reingest >= 10 && second_dups == count) ? 0 : 1;
}
