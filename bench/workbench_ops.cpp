// The workbench image operations on large pictures in a real vault, each against the same image
// work written directly with libvips in the same run (decode, the pixels, the PNG written to a
// file). The operations also store their result as a new version (hash, thumbnail, sidecar,
// index rows), which the baselines do not; that share is part of their figure.
//
//   bench_workbench_ops [runs]      default: 3 (the median is reported)
//
// Targets: grading a 24-megapixel picture and reframing it onto a 4096-pixel canvas each within
// 1.5 x its baseline; a reference sheet of six 1024-pixel pictures at 4096 pixels wide under
// 1.5 s. Exits 2 when a target is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <type_traits>
#include <string>
#include <vector>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/vips_support.h"
#include "vault/layout.h"
#include "workbench/grading.h"
#include "workbench/image_io.h"
#include "workbench/primitives.h"
#include "workbench/reference_sheet.h"
#include "workbench/reframe.h"

using namespace brevonix;
namespace fs = std::filesystem;
using vips::VImage;

namespace {

using Clock = std::chrono::steady_clock;

// The median over `runs` calls of `once`: its own figure when it returns one, else its duration.
template <class Fn>
double median_seconds(int runs, Fn&& once) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        if constexpr (std::is_same_v<decltype(once(i)), double>) {
            times.push_back(once(i));
        } else {
            once(i);
            times.push_back(std::chrono::duration<double>(Clock::now() - t).count());
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A photo-like picture: smooth colour fields with fine noise.
std::string photo_png(int width, int height, int seed) {
    auto channel = [&](int s) {
        return VImage::perlin(width, height, VImage::option()->set("cell_size", 256)->set("seed", seed * 3 + s)) * 110 +
               128 + VImage::gaussnoise(width, height, VImage::option()->set("sigma", 10));
    };
    return media::encode_png(VImage::bandjoin({channel(1), channel(2), channel(3)})
                                 .cast(VIPS_FORMAT_UCHAR)
                                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
}

std::string add_picture(const fs::path& root, SQLite::Database& db, const std::string& png) {
    models::IngestAssetPayload p;
    p.provider = "manual";
    p.origin_type = "ai_gen";
    p.media_type = "image";
    p.file_name = "photo.png";
    p.title = "Photo";
    return vault::ingest_asset_bytes_with_edge_override(root, db, p, png, std::nullopt).asset_id;
}

VImage decode_rgba(const fs::path& file) {
    VImage image = VImage::new_from_file(file.c_str());
    if (image.bands() == 3) image = image.bandjoin_const({255});
    return image;
}

// Encoded with the same settings as the operations' results.
void save_png(const VImage& image, const fs::path& target) {
    VipsBlob* blob = image.pngsave_buffer(
        VImage::option()->set("strip", true)->set("compression", workbench_compose::kPngCompression));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    media::write_atomic_impl(target, std::string_view(static_cast<const char*>(data), size), false);
    vips_area_unref(VIPS_AREA(blob));
}

// The grading formula and unsharp mask as libvips arithmetic.
void grade_directly(const fs::path& source, const fs::path& target, float warmth, float sharpen) {
    const VImage rgba = decode_rgba(source);
    const double w = 0.14 * warmth, v = 0.03 * warmth;
    VImage rgb = rgba.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT) / 255.0;
    rgb = rgb.linear({1.0, 1.0, 1.0}, {w, v, -w});
    const VImage luma = rgb.recomb(VImage::new_matrixv(3, 1, 0.2126, 0.7152, 0.0722));
    rgb = luma + (rgb - luma) * 1.2;
    // The cast to bytes clips to 0..255.
    VImage out = (rgb * 255.0).rint().cast(VIPS_FORMAT_UCHAR).bandjoin(rgba.extract_band(3));
    const VImage blurred = out.gaussblur(0.6 + 1.4 * sharpen, VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
    const VImage diff = out.cast(VIPS_FORMAT_SHORT) - blurred.cast(VIPS_FORMAT_SHORT);
    out = (diff.abs() > 4).ifthenelse((out.cast(VIPS_FORMAT_SHORT) + diff).cast(VIPS_FORMAT_UCHAR), out);
    save_png(out.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)), target);
}

// The opaque source resized into its box with Lanczos3 and framed by the transparent canvas.
void reframe_directly(const fs::path& source, const fs::path& target, const workbench_compose::ReframeLayout& l) {
    const VImage rgb = VImage::new_from_file(source.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    const VImage placed = rgb.resize(double(l.placed_width) / rgb.width(),
                                     VImage::option()
                                         ->set("vscale", double(l.placed_height) / rgb.height())
                                         ->set("kernel", VIPS_KERNEL_LANCZOS3))
                              .bandjoin_const({255});
    save_png(placed.embed(int(l.x), int(l.y), int(l.canvas_width), int(l.canvas_height),
                          VImage::option()
                              ->set("extend", VIPS_EXTEND_BACKGROUND)
                              ->set("background", std::vector<double>{0, 0, 0, 0})),
             target);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path work = fs::temp_directory_path() / ("bench-workbench-" + std::to_string(::getpid()));
    ::setenv("BREVONIX_HOME", (work / "home").c_str(), 1);
    const fs::path root = work / "vault";
    (void)vault::ensure_vault_initialized(root);
    media::ensure_vips();
    auto db = db::open_vault_db(root);

    const std::string big = add_picture(root, db, photo_png(6000, 4000, 1));
    const fs::path big_file = workbench_compose::resolve_asset_source_context(root, db, big).file_abs_path;
    std::vector<std::string> refs;
    for (int i = 0; i < 6; ++i) refs.push_back(add_picture(root, db, photo_png(1024, 1024, 10 + i)));

    // Each run grades with other values, so that no result is a duplicate of an earlier one.
    const double grade_base = median_seconds(runs, [&](int i) {
        grade_directly(big_file, work / "grade-direct.png", 0.3f + 0.01f * i, 0.5f);
    });
    const double grade = median_seconds(runs, [&](int i) {
        workbench_compose::GradeImageRequest q;
        q.asset_id = big;
        q.saturation = 0.2f;
        q.warmth = 0.3f + 0.01f * i;
        q.sharpen = 0.5f;
        (void)workbench_compose::grade_image_adjustments(root, db, q, 0, "");
    });

    const auto layout = workbench_compose::plan_reframe(6000, 4000, 16.0 / 9, 0.06f, "center");
    const double reframe_base = median_seconds(runs, [&](int) { reframe_directly(big_file, work / "reframe-direct.png", layout); });
    const double reframe = median_seconds(runs, [&](int i) {
        workbench_compose::ReframePadRequest q;
        q.asset_id = big;
        q.target_ratio = "16:9";
        q.padding_pct = 0.06f + 0.001f * i;
        (void)workbench_compose::reframe_and_pad_asset(root, db, q, 0, "");
    });

    // The share of storing a version: the baseline's reframed PNG ingested as a new version.
    const double store = median_seconds(runs, [&](int i) {
        reframe_directly(big_file, work / "reframe-store.png",
                         workbench_compose::plan_reframe(6000, 4000, 16.0 / 9, 0.07f + 0.001f * i, "center"));
        const std::string png = read_file_bytes(work / "reframe-store.png");
        models::IngestAssetPayload p;
        p.provider = "manual";
        p.origin_type = "local_edit";
        p.media_type = "image";
        p.file_name = "stored.png";
        p.parent_asset_id = big;
        const auto t = Clock::now();
        (void)vault::ingest_asset_bytes_with_edge_override(root, db, p, png, "local_compose");
        return std::chrono::duration<double>(Clock::now() - t).count();
    });

    const double sheet = median_seconds(runs, [&](int i) {
        workbench_compose::ComposeReferenceSheetRequest q;
        q.asset_ids = refs;
        q.max_width = 4096;
        q.layout = i % 2 ? "grid" : "hero_left";
        q.bg_hex = i < 2 ? "#181a1e" : "#20242a";
        (void)workbench_compose::compose_reference_sheet(root, db, q, 0, "");
    });

    std::printf("grade 6000x4000 (libvips directly)      %.3f s\n", grade_base);
    std::printf("grade 6000x4000 as a new version        %.3f s  (%.2f x)  target <= 1.5 x\n", grade, grade / grade_base);
    std::printf("reframe to %ux%u (libvips directly)   %.3f s\n", layout.canvas_width, layout.canvas_height, reframe_base);
    std::printf("reframe as a new version                %.3f s  (%.2f x)  target <= 1.5 x\n", reframe,
                reframe / reframe_base);
    std::printf("  of which storing a 4096x2304 version %.3f s\n", store);
    std::printf("reference sheet of 6 at 4096 wide       %.3f s  target < 1.5 s\n", sheet);
    fs::remove_all(work);
    return grade <= 1.5 * grade_base && reframe <= 1.5 * reframe_base && sheet < 1.5 ? 0 : 2;
}
