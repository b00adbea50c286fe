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

// Each file's number is drawn along the top edge of a shared base picture, one black or white
// block per bit: differences that JPEG quantisation cannot smooth away. 20 bits keep a million
// files distinct.
inline constexpr int kMarkBits = 20;

inline vips::VImage marked_copy(const vips::VImage& base, int number, int block_size) {
    vips::VImage marked = base;
    for (int bit = 0; bit < kMarkBits; ++bit) {
        const double v = (number >> bit) & 1 ? 255 : 0;
        const auto block = (vips::VImage::black(block_size, block_size, vips::VImage::option()->set("bands", 3)) + v)
                               .cast(VIPS_FORMAT_UCHAR);
        marked = marked.insert(block, bit * block_size, 0);
    }
    return marked;
}

// Runs `make(i)` for i in [0, count) on up to four threads.
template <class Make>
void for_each_file(int count, Make make) {
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = static_cast<int>(w); i < count; i += static_cast<int>(workers)) make(i);
        });
    }
    for (auto& t : threads) t.join();
}

// `count` distinct 4000 x 3000 photo-like JPEGs "photo-<i>.jpg".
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
    for_each_file(count, [&](int i) {
        marked_copy(base, i, 32).jpegsave((dir / ("photo-" + std::to_string(i) + ".jpg")).c_str(),
                                          vips::VImage::option()->set("Q", 88));
    });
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
    for_each_file(count, [&](int i) {
        marked_copy(base, i, 16).pngsave((dir / ("small-" + std::to_string(i) + ".png")).c_str());
    });
}

}  // namespace brevonix::bench
