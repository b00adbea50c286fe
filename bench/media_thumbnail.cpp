// Gallery thumbnails: a 4000 x 3000 JPEG fitted into 560 x 560 and stored as lossless WebP,
// as ingest does for every photo. Baselines measured on the same file in the same run:
// `vipsthumbnail` (the library's own tool, process start included) and ImageMagick's
// `convert -thumbnail`. Also the cost of the palette on top of the thumbnail.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/child_process.h"
#include "common/file_io.h"
#include "media/image_inspect.h"
#include "media/image_palette.h"
#include "media/media_probe.h"
#include "media/scratch_dir.h"
#include "media/vips_support.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

// A photo-like picture: smooth colour fields with fine noise, so JPEG has real work to do.
const fs::path& source_jpeg() {
    static const auto dir = media::ScratchDir::create();
    static const fs::path path = [] {
        media::ensure_vips();
        const fs::path p = dir->path() / "photo.jpg";
        auto channel = [](int seed) {
            return vips::VImage::perlin(4000, 3000, vips::VImage::option()->set("cell_size", 512)->set("seed", seed)) *
                       110 + 128 + vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("sigma", 12));
        };
        vips::VImage::bandjoin({channel(1), channel(2), channel(3)})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(p.c_str(), vips::VImage::option()->set("Q", 90));
        return p;
    }();
    return path;
}

void run_tool(benchmark::State& state, const char* tool, const std::vector<std::string>& args) {
    const auto program = media_multimodal::find_media_binary(tool);
    if (!program) {
        state.SkipWithError((std::string(tool) + " is not installed").c_str());
        return;
    }
    platform::ChildOptions options;
    options.time_limit = std::chrono::seconds(120);
    options.poll_interval = std::chrono::milliseconds(1);
    for (auto _ : state) {
        if (!platform::run_child(*program, args, options).succeeded()) {
            state.SkipWithError((std::string(tool) + " failed").c_str());
            return;
        }
    }
}

// Reading the file, decoding with shrink-on-load and encoding the lossless WebP.
void BM_Thumbnail(benchmark::State& state) {
    const fs::path& src = source_jpeg();
    for (auto _ : state) {
        const std::string bytes = read_file_bytes(src);
        auto thumb = media::thumbnail_from_buffer(bytes, media::kThumbnailBox, media::LoaderSet::kWebImages);
        benchmark::DoNotOptimize(media::encode_webp_lossless(thumb->image));
    }
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// What ingest calls: the same plus the palette and dominant colour.
void BM_ThumbnailAndPalette(benchmark::State& state) {
    const fs::path& src = source_jpeg();
    for (auto _ : state) {
        const std::string bytes = read_file_bytes(src);
        benchmark::DoNotOptimize(media_multimodal::extract_palette_and_webp_from_image_bytes(bytes));
    }
}
BENCHMARK(BM_ThumbnailAndPalette)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_Vipsthumbnail(benchmark::State& state) {
    const fs::path& src = source_jpeg();
    run_tool(state, "vipsthumbnail",
             {src.string(), "--size", "560x560", "-o", (src.parent_path() / "tn_%s.webp[lossless,strip]").string()});
}
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_ImageMagickConvert(benchmark::State& state) {
    const fs::path& src = source_jpeg();
    run_tool(state, "convert",
             {src.string(), "-thumbnail", "560x560", "-define", "webp:lossless=true",
              (src.parent_path() / "im.webp").string()});
}
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Prints, after the usual table, the figures the thumbnail path is held to.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) per_iteration_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double ours = time_of("BM_Thumbnail/");
        const double with_palette = time_of("BM_ThumbnailAndPalette");
        const double vips = time_of("BM_Vipsthumbnail");
        const double magick = time_of("BM_ImageMagickConvert");
        if (ours > 0 && vips > 0) std::printf("thumbnail = %.2f x vipsthumbnail (target: at most 1.2)\n", ours / vips);
        if (ours > 0 && magick > 0) std::printf("convert -thumbnail = %.1f x thumbnail (target: at least 5)\n", magick / ours);
        if (ours > 0 && with_palette > 0)
            std::printf("palette adds %.1f%% to the thumbnail (target: under 10%%)\n", (with_palette / ours - 1) * 100);
    }

private:
    // Names carry suffixes such as "/min_time:3.000/real_time".
    double time_of(std::string_view prefix) const {
        for (const auto& [name, t] : per_iteration_)
            if (name.rfind(prefix, 0) == 0) return t;
        return 0;
    }
    std::map<std::string, double> per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
