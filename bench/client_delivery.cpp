// Client delivery of 200 12-megapixel PNGs as JPEG quality 90 at most 2048 pixels, against the
// same re-encode done directly with libvips (decode, Lanczos resize, JPEG without metadata,
// file written) in the same run. The delivery also names, places without replacing, reads back,
// hashes and checks every file and writes the audit report; that share is part of its figure.
// Each side runs in a child process of its own, so that its peak memory is its own; the
// delivery of a quarter of the pictures is measured too, to see that memory stays flat.
//
//   bench_client_delivery [count]      default: 200
//
// Target: at least 0.8 x the baseline's throughput, and the peak memory of the whole delivery
// within 1.25 x that of a quarter of it. Exits 2 when either is missed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_measure.h"
#include "common/file_io.h"
#include "db/open.h"
#include "delivery/batch_delivery.h"
#include "generated_vault.h"
#include "media/vips_support.h"

using namespace brevonix;
namespace fs = std::filesystem;
using vips::VImage;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kDistinct = 4;  // pictures drawn; the assets share them by hard links

std::string photo_png(int seed) {
    auto channel = [&](int s) {
        return VImage::perlin(kWidth, kHeight, VImage::option()->set("cell_size", 256)->set("seed", seed * 7 + s)) * 110 +
               128 + VImage::gaussnoise(kWidth, kHeight, VImage::option()->set("sigma", 6));
    };
    VipsBlob* blob = VImage::bandjoin({channel(1), channel(2), channel(3)})
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                         .pngsave_buffer(VImage::option()->set("compression", 3));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string out(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

struct Timed {
    double seconds = 0;
    std::uint64_t files = 0;
};

Timed baseline(const std::vector<fs::path>& sources, const fs::path& out) {
    fs::create_directories(out);
    const auto start = Clock::now();
    Timed t;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string bytes = read_file_bytes(sources[i]);
        VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
        const double scale = 2048.0 / std::max(image.width(), image.height());
        image = image.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
        image.write_to_file((out / (std::to_string(i) + ".jpg")).c_str(), VImage::option()->set("Q", 90)->set("strip", true));
        ++t.files;
    }
    t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return t;
}

Timed deliver(const fs::path& vault, const std::vector<std::string>& ids, const fs::path& out) {
    delivery::BatchDeliverOptions o;
    o.asset_ids = ids;
    o.dest_dir = out.string();
    o.format = "jpg";
    o.quality = 90;
    o.max_edge = 2048;
    SQLite::Database db = db::open_vault_db(vault);
    const auto start = Clock::now();
    const auto report = delivery::batch_deliver_assets(vault, db, o);
    Timed t;
    t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    t.files = report.verified_clean_count;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    if (count < kDistinct) {
        std::fprintf(stderr, "usage: bench_client_delivery [count >= %d]\n", kDistinct);
        return 1;
    }
    const char* bench_dir = std::getenv("BREVONIX_BENCH_DIR");
    const fs::path root = fs::path(bench_dir ? bench_dir : fs::temp_directory_path().string()) /
                          ("client-delivery-" + std::to_string(::getpid()));
    const fs::path home = root / "home";
    const fs::path vault = home / "Vault";
    ::setenv("BREVONIX_HOME", home.c_str(), 1);
    std::vector<std::string> ids;
    std::vector<fs::path> sources;
    for (int i = 0; i < count; ++i) {
        ids.push_back(bench::detail::asset_id(i));
        sources.push_back(bench::detail::asset_dir(vault, i) / "picture.png");
    }
    // libvips starts threads of its own: the parent never uses it, so that each child forked
    // from it starts without locks another thread held.
    std::printf("drawing %d pictures of %dx%d for %d assets…\n", kDistinct, kWidth, kHeight, count);
    (void)bench::in_child<int>([&] {
        media::ensure_vips();
        (void)bench::generate_home_with_vault(home, {.count = count, .pictures = true, .versions = false, .thumbnails = false});
        std::vector<fs::path> drawn;
        for (int k = 0; k < kDistinct; ++k) {
            drawn.push_back(root / ("photo" + std::to_string(k) + ".png"));
            bench::write_bytes(drawn.back(), photo_png(k));
        }
        for (int i = 0; i < count; ++i) {
            fs::remove(sources[static_cast<std::size_t>(i)]);
            fs::create_hard_link(drawn[static_cast<std::size_t>(i % kDistinct)], sources[static_cast<std::size_t>(i)]);
        }
        return 1;
    });
    std::printf("%d assets, load %s\n", count, bench::load_average().c_str());

    const auto [base, base_rss] = bench::in_child<Timed>([&] {
        media::ensure_vips();
        return baseline(sources, root / "baseline");
    });
    const std::vector<std::string> quarter(ids.begin(), ids.begin() + count / 4);
    const auto [part, part_rss] = bench::in_child<Timed>([&] {
        media::ensure_vips();
        return deliver(vault, quarter, root / "quarter");
    });
    const auto [all, all_rss] = bench::in_child<Timed>([&] {
        media::ensure_vips();
        return deliver(vault, ids, root / "delivery");
    });

    const double base_rate = static_cast<double>(base.files) / base.seconds;
    const double rate = static_cast<double>(all.files) / all.seconds;
    const double ratio = rate / base_rate;
    const double memory = all_rss / part_rss;
    std::printf("libvips directly: %.2f s for %llu files (%.1f files/s), peak %.0f MB\n", base.seconds,
                static_cast<unsigned long long>(base.files), base_rate, base_rss);
    std::printf("delivery of %zu:  %.2f s, peak %.0f MB\n", quarter.size(), part.seconds, part_rss);
    std::printf("delivery of %d:   %.2f s for %llu verified files (%.1f files/s), peak %.0f MB\n", count, all.seconds,
                static_cast<unsigned long long>(all.files), rate, all_rss);
    std::printf("throughput: %.2f x the baseline (target >= 0.80); memory: %.2f x a quarter's (target <= 1.25)\n", ratio,
                memory);
    std::error_code ec;
    fs::remove_all(root, ec);
    if (all.files != static_cast<std::uint64_t>(count)) {
        std::fprintf(stderr, "only %llu of %d files were verified clean\n", static_cast<unsigned long long>(all.files),
                     count);
        return 1;
    }
    return ratio >= 0.8 && memory <= 1.25 ? 0 : 2;
}
