#pragma once
// Picture files for the import benchmarks, each with content of its own: photo-like JPEGs of
// 12 megapixels, and small PNGs like screenshots or generated thumbnails.
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/vips_support.h"

namespace brevonix::bench {

// A photo-like base picture; each file gets its own number drawn along its top edge so that
// every file's content differs.
inline void generate_photos(const std::filesystem::path& dir, int count) {
    media::ensure_vips();
    auto channel = [](int seed) {
        return vips::VImage::perlin(4000, 3000, vips::VImage::option()->set("cell_size", 512)->set("seed", seed)) *
                   110 + 128 + vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("sigma", 12));
    };
    const vips::VImage base = vips::VImage::bandjoin({channel(1), channel(2), channel(3)})
                                  .cast(VIPS_FORMAT_UCHAR)
                                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                  .copy_memory();
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = static_cast<int>(w); i < count; i += static_cast<int>(workers)) {
                // The number in binary, one 32-pixel black or white block per bit: differences
                // JPEG quantisation cannot smooth away.
                vips::VImage marked = base;
                for (int bit = 0; bit < 12; ++bit) {
                    const double v = (i >> bit) & 1 ? 255 : 0;
                    const auto block = (vips::VImage::black(32, 32, vips::VImage::option()->set("bands", 3)) + v)
                                           .cast(VIPS_FORMAT_UCHAR);
                    marked = marked.insert(block, bit * 32, 0);
                }
                marked.jpegsave((dir / ("photo-" + std::to_string(i) + ".jpg")).c_str(),
                              vips::VImage::option()->set("Q", 88));
            }
        });
    }
    for (auto& t : threads) t.join();
}

// `count` distinct 320 x 240 PNGs "small-<i>.png": noise with the number drawn in blocks.
inline void generate_small_pngs(const std::filesystem::path& dir, int count) {
    media::ensure_vips();
    auto channel = [](int seed) {
        return vips::VImage::perlin(320, 240, vips::VImage::option()->set("cell_size", 64)->set("seed", seed)) * 100 +
               128 + vips::VImage::gaussnoise(320, 240, vips::VImage::option()->set("sigma", 20));
    };
    const vips::VImage base = vips::VImage::bandjoin({channel(4), channel(5), channel(6)})
                                  .cast(VIPS_FORMAT_UCHAR)
                                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                  .copy_memory();
    for (int i = 0; i < count; ++i) {
        vips::VImage marked = base;
        for (int bit = 0; bit < 12; ++bit) {
            const double v = (i >> bit) & 1 ? 255 : 0;
            const auto block =
                (vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 3)) + v).cast(VIPS_FORMAT_UCHAR);
            marked = marked.insert(block, bit * 16, 0);
        }
        marked.pngsave((dir / ("small-" + std::to_string(i) + ".png")).c_str());
    }
}

}  // namespace brevonix::bench
