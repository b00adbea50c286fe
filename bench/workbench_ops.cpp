// The workbench image operations on large pictures in a real vault, each against the same image
// work written directly with libvips in the same run (decode, the pixels, the PNG written to a
// file). The operations also store their result as a new version (hash, thumbnail, sidecar,
// index rows), which the baselines do not; that share is part of their figure.
//
//   bench_workbench_ops [runs] [grade|reframe|store|sheet ...]   default: 3 runs, all of them
//
// Each run times the baseline and the operation one right after the other and the ratio of that
// pair is kept: on a busy machine the load changes less within a pair than across a whole series.
// The figures are medians of the runs. "store" takes the reframe's result apart step by step.
//
// Targets: grading a 24-megapixel picture and reframing it onto a 4096-pixel canvas each within
// 1.5 x its baseline; a reference sheet of six 1024-pixel pictures at 4096 pixels wide under
// 1.5 s. Exits 2 when a target is missed.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/atomic_write.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/png_text_chunks.h"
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
namespace wb = workbench_compose;

namespace {

using Clock = std::chrono::steady_clock;

double cpu_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and processor time (all threads) of one call.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing timed(const std::function<void()>& fn) {
    const auto t = Clock::now();
    const double c = cpu_now();
    fn();
    return Timing{std::chrono::duration<double>(Clock::now() - t).count(), cpu_now() - c};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Series {
    std::vector<double> wall, cpu;
    void add(const Timing& t) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

struct Paired {
    Series base, op;
    std::vector<double> ratio;
};

// `runs` pairs of (baseline, operation), the baseline first in even runs and second in odd ones.
Paired paired_runs(int runs, const std::function<void(int)>& base, const std::function<void(int)>& op) {
    Paired out;
    for (int i = 0; i < runs; ++i) {
        Timing b, o;
        if (i % 2 == 0) {
            b = timed([&] { base(i); });
            o = timed([&] { op(i); });
        } else {
            o = timed([&] { op(i); });
            b = timed([&] { base(i); });
        }
        out.base.add(b);
        out.op.add(o);
        out.ratio.push_back(o.wall / b.wall);
    }
    return out;
}

double report(const char* name, const Paired& p) {
    const auto [lo, hi] = std::minmax_element(p.ratio.begin(), p.ratio.end());
    const double ratio = median(p.ratio);
    std::printf("%-8s libvips directly %.3f s (cpu %.2f s), as a new version %.3f s (cpu %.2f s)\n", name,
                median(p.base.wall), median(p.base.cpu), median(p.op.wall), median(p.op.cpu));
    std::printf("%-8s ratio %.2f x (runs %.2f..%.2f), cpu ratio %.2f x   target <= 1.5 x\n", name, ratio, *lo, *hi,
                median(p.op.cpu) / median(p.base.cpu));
    return ratio;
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

models::IngestAssetPayload picture_payload(const char* origin, const char* file_name) {
    models::IngestAssetPayload p;
    p.provider = "manual";
    p.origin_type = origin;
    p.media_type = "image";
    p.mime_type = "image/png";
    p.file_name = file_name;
    return p;
}

std::string add_picture(const fs::path& root, SQLite::Database& db, const std::string& png) {
    auto p = picture_payload("ai_gen", "photo.png");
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
    VipsBlob* blob =
        image.pngsave_buffer(VImage::option()->set("strip", true)->set("compression", wb::kPngCompression));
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
void reframe_directly(const fs::path& source, const fs::path& target, const wb::ReframeLayout& l) {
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

// The reframe's canvas built the way the operation builds it, computed as it is read.
VImage reframe_canvas(const fs::path& source, const wb::ReframeLayout& l) {
    const VImage image = wb::load_asset_dynamic_image(source);
    const VImage placed = wb::resize_exact_shared(image, int(l.placed_width), int(l.placed_height));
    return wb::place_on_canvas(int(l.canvas_width), int(l.canvas_height), wb::Rgba{0, 0, 0, 0},
                               {wb::Placement{placed, int(l.x), int(l.y), wb::is_opaque(image)}});
}

// The steps of storing the reframe's result, each timed on its own (medians of `runs`).
void store_breakdown(int runs, const fs::path& root, SQLite::Database& db, const std::string& source_id,
                     const fs::path& source, const fs::path& work) {
    std::vector<std::pair<std::string, Series>> steps;
    auto step = [&](const std::string& name, const std::function<void()>& fn) {
        auto it = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == name; });
        if (it == steps.end()) it = steps.insert(steps.end(), {name, Series{}});
        it->second.add(timed(fn));
    };
    for (int i = 0; i < runs; ++i) {
        const auto l = wb::plan_reframe(6000, 4000, 16.0 / 9, 0.08f + 0.001f * i, "center");
        std::string png;
        wb::EncodedPicture encoded;
        step("decode, resize, PNG (alone)", [&] { png = wb::encode_rgba_png(reframe_canvas(source, l)); });
        step("decode, resize, PNG with facts", [&] {
            encoded = wb::encode_rgba_png_with_facts(reframe_canvas(source, l));
            encoded.facts.wait();
        });
        const VImage in_memory = reframe_canvas(source, l).copy_memory();
        step("facts of the pixels (alone)", [&] { (void)media::image_facts_of_pixels(in_memory); });
        step("sha256 of the PNG", [&] { (void)media::compute_sha256_hex(encoded.png); });
        std::string with_chunks;
        step("iTXt chunks added (copy)", [&] {
            with_chunks = media::inject_png_itxt_chunks(encoded.png, media::PngItxtMeta{"ast_bench", "a prompt", {}, {}});
        });
        step("PNG written and flushed", [&] { media::write_atomic_impl(work / "store-step.png", with_chunks, false); });
        const media::ImageFacts facts = encoded.facts.get();
        step("thumbnail written", [&] { media::write_cache_file_atomic(work / "store-step.webp", *facts.thumb_webp); });
        std::string id;
        step("whole store (ingest with facts)", [&] {
            auto p = picture_payload("local_edit", "stored.png");
            p.parent_asset_id = source_id;
            id = vault::ingest_asset_bytes_with_edge_override(root, db, p, encoded.png, "local_compose", &facts)
                     .asset_id;
        });
        step("detail of the new version", [&] { (void)db::get_asset_detail(db, root, id, 0, ""); });
        if (i == 0) std::printf("store    PNG of the reframe: %.1f MB\n", static_cast<double>(encoded.png.size()) / 1e6);
    }
    for (const auto& [name, series] : steps)
        std::printf("store    %-34s %7.1f ms (cpu %7.1f ms)\n", name.c_str(), 1e3 * median(series.wall),
                    1e3 * median(series.cpu));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::set<std::string> only;
    for (int i = 2; i < argc; ++i) only.insert(argv[i]);
    const auto wanted = [&](const char* name) { return only.empty() || only.count(name) > 0; };

    const fs::path work = fs::temp_directory_path() / ("bench-workbench-" + std::to_string(::getpid()));
    ::setenv("BREVONIX_HOME", (work / "home").c_str(), 1);
    const fs::path root = work / "vault";
    (void)vault::ensure_vault_initialized(root);
    media::ensure_vips();
    auto db = db::open_vault_db(root);

    const std::string big = add_picture(root, db, photo_png(6000, 4000, 1));
    const fs::path big_file = wb::resolve_asset_source_context(root, db, big).file_abs_path;
    bool met = true;

    if (wanted("grade")) {
        // Each run grades with other values, so that no result is a duplicate of an earlier one.
        const Paired p = paired_runs(
            runs, [&](int i) { grade_directly(big_file, work / "grade-direct.png", 0.3f + 0.01f * i, 0.5f); },
            [&](int i) {
                wb::GradeImageRequest q;
                q.asset_id = big;
                q.saturation = 0.2f;
                q.warmth = 0.3f + 0.01f * i;
                q.sharpen = 0.5f;
                (void)wb::grade_image_adjustments(root, db, q, 0, "");
            });
        met = report("grade", p) <= 1.5 && met;
    }

    if (wanted("reframe")) {
        const Paired p = paired_runs(
            runs,
            [&](int i) {
                reframe_directly(big_file, work / "reframe-direct.png",
                                 wb::plan_reframe(6000, 4000, 16.0 / 9, 0.06f + 0.001f * i, "center"));
            },
            [&](int i) {
                wb::ReframePadRequest q;
                q.asset_id = big;
                q.target_ratio = "16:9";
                q.padding_pct = 0.06f + 0.001f * i;
                (void)wb::reframe_and_pad_asset(root, db, q, 0, "");
            });
        met = report("reframe", p) <= 1.5 && met;
    }

    if (wanted("store")) store_breakdown(runs, root, db, big, big_file, work);

    if (wanted("sheet")) {
        std::vector<std::string> refs;
        for (int i = 0; i < 6; ++i) refs.push_back(add_picture(root, db, photo_png(1024, 1024, 10 + i)));
        Series sheet;
        for (int i = 0; i < runs; ++i) {
            sheet.add(timed([&] {
                wb::ComposeReferenceSheetRequest q;
                q.asset_ids = refs;
                q.max_width = 4096;
                q.layout = i % 2 ? "grid" : "hero_left";
                // Another background each run, so that no sheet is a duplicate of an earlier one.
                char bg[8];
                std::snprintf(bg, sizeof bg, "#18%02x1e", (0x1a + i) & 0xff);
                q.bg_hex = bg;
                (void)wb::compose_reference_sheet(root, db, q, 0, "");
            }));
        }
        std::printf("sheet    reference sheet of 6 at 4096 wide %.3f s (cpu %.2f s)   target < 1.5 s\n",
                    median(sheet.wall), median(sheet.cpu));
        met = median(sheet.wall) < 1.5 && met;
    }
    fs::remove_all(work);
    return met ? 0 : 2;
}
