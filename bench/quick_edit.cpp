// The image quick edit of a 24-megapixel JPEG (crop, resize to 2048 pixels wide, WebP) in a real
// vault, against the `vips` command-line tool doing the same crop, Lanczos resize and WebP
// encoding in the same run. The quick edit also stores its result as a new version (hash,
// thumbnail, palette, sidecar, index rows), which the baseline does not; that share is part of
// its figure.
//
//   bench_quick_edit [runs]      default: 3 (the median is reported)
//
// Target: within 1.5 x the baseline. Exits 2 when it is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/edit_quick_image.h"
#include "common/atomic_write.h"
#include "common/child_process.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/vips_support.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;
using vips::VImage;
using Clock = std::chrono::steady_clock;

namespace {

std::string photo_jpeg(int width, int height) {
    auto channel = [&](int s) {
        return VImage::perlin(width, height, VImage::option()->set("cell_size", 256)->set("seed", s)) * 110 + 128 +
               VImage::gaussnoise(width, height, VImage::option()->set("sigma", 10));
    };
    VipsBlob* blob = VImage::bandjoin({channel(1), channel(2), channel(3)})
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                         .jpegsave_buffer(VImage::option()->set("Q", 90));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string out(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void run_vips(const std::vector<std::string>& args) {
    platform::ChildOptions options;
    options.inherit_output = true;
    if (!platform::run_child("/usr/bin/vips", args, options).succeeded()) {
        std::fprintf(stderr, "vips %s failed\n", args.front().c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path tmp = fs::temp_directory_path() / ("bench-quick-edit-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    ::setenv("BREVONIX_HOME", (tmp / "home").c_str(), 1);
    media::ensure_vips();

    constexpr int kWidth = 6000, kHeight = 4000;
    const std::string jpeg = photo_jpeg(kWidth, kHeight);
    const fs::path root = tmp / "vault";
    (void)vault::ensure_vault_initialized(root);
    auto db = db::open_vault_db(root);
    models::IngestAssetPayload p;
    p.provider = "manual";
    p.origin_type = "ai_gen";
    p.media_type = "image";
    p.file_name = "photo.jpg";
    const std::string id = vault::ingest_asset_bytes_with_edge_override(root, db, p, jpeg, std::nullopt).asset_id;
    const fs::path source = tmp / "photo.jpg";
    media::write_atomic_impl(source, jpeg, false);

    // A crop of 80 % each way from (10 %, 10 %): 4800 x 3200, then 2048 x 1365.
    const int left = 600, top = 400, cw = 4800, ch = 3200;
    std::vector<double> ours, baseline;
    for (int i = 0; i < runs; ++i) {
        // A different quality each run, so that every result is stored and none is a duplicate.
        const int quality = 80 + i;
        vault_editing::QuickEditImageRequest r;
        r.asset_id = id;
        r.format = "webp";
        r.quality = static_cast<std::uint8_t>(quality);
        r.width = 2048;
        r.crop_x = 0.1;
        r.crop_y = 0.1;
        r.crop_w = 0.8;
        r.crop_h = 0.8;
        auto t = Clock::now();
        (void)vault_editing::quick_edit_image_asset(root, db, r);
        ours.push_back(std::chrono::duration<double>(Clock::now() - t).count());

        t = Clock::now();
        run_vips({"crop", source.string(), (tmp / "c.v").string(), std::to_string(left), std::to_string(top),
                  std::to_string(cw), std::to_string(ch)});
        run_vips({"resize", (tmp / "c.v").string(), (tmp / "r.v").string(), std::to_string(2048.0 / cw), "--kernel",
                  "lanczos3"});
        run_vips({"webpsave", (tmp / "r.v").string(), (tmp / "out.webp").string(), "--Q", std::to_string(quality)});
        baseline.push_back(std::chrono::duration<double>(Clock::now() - t).count());
    }
    const double a = median(ours), b = median(baseline);
    std::printf("quick edit (crop, resize to 2048, WebP, stored as a version): %.3f s\n", a);
    std::printf("vips command line (crop, resize, webpsave):                    %.3f s\n", b);
    std::printf("ratio %.2f (target <= 1.5)\n", a / b);
    std::error_code ec;
    fs::remove_all(tmp, ec);
    return a / b <= 1.5 ? 0 : 2;
}
