/*
 * Picks up to five representative colours from a picture. Pixels are averaged into a coarse grid
 * of cells, each sufficiently opaque cell votes for one of 512 colour buckets, and the fullest
 * buckets are returned as hex strings, most frequent first. The grid follows the source
 * dimensions, not those of the shrunken picture passed in.
 */
#include "media/image_palette.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>

namespace brevonix::media {

namespace {

constexpr std::size_t kPaletteSize = 5;
// On the 0 to 255 scale, compared with a cell's mean alpha, not with single pixels.
constexpr unsigned kMinAlpha = 40;

struct Accumulator {
    std::array<std::uint64_t, 4> sum{};
    std::uint64_t count = 0;
};

}  // namespace

std::vector<std::string> palette_of(const vips::VImage& image, std::uint32_t source_width,
                                    std::uint32_t source_height) {
    const int bands = image.bands();
    const auto tw = static_cast<std::size_t>(image.width());
    const auto th = static_cast<std::size_t>(image.height());
    const FitSize sample = fit_within(source_width, source_height, kPaletteSampleBox);
    // With no more cells than pixels along each axis, no cell is left without a pixel.
    const std::size_t sw = std::min<std::size_t>(static_cast<std::size_t>(sample.width), tw);
    const std::size_t sh = std::min<std::size_t>(static_cast<std::size_t>(sample.height), th);

    // Box filter: every picture pixel adds to the one sample pixel it falls into.
    std::vector<Accumulator> cells(sw * sh);
    // Samples are read as single bytes and px[2] is always touched, so the image must be 8-bit
    // with at least three bands.
    const auto* base = static_cast<const unsigned char*>(image.data());
    const std::size_t stride = VIPS_IMAGE_SIZEOF_LINE(image.get_image());
    for (std::size_t y = 0; y < th; ++y) {
        const unsigned char* row = base + y * stride;
        // Integer scaling spreads rows over cells: with 10 rows and 4 cell rows, rows 0 to 2 go to
        // cell row 0 and rows 8 and 9 to cell row 3.
        Accumulator* cell_row = cells.data() + (y * sh / th) * sw;
        for (std::size_t x = 0; x < tw; ++x) {
            const unsigned char* px = row + x * static_cast<std::size_t>(bands);
            Accumulator& cell = cell_row[x * sw / tw];
            cell.sum[0] += px[0];
            cell.sum[1] += px[1];
            cell.sum[2] += px[2];
            cell.sum[3] += bands >= 4 ? px[3] : 255u;
            ++cell.count;
        }
    }

    std::array<std::uint32_t, 512> counts{};
    for (const Accumulator& cell : cells) {
        if (cell.count == 0) continue;
        // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2.
        auto mean = [&](int c) { return static_cast<unsigned>((cell.sum[c] + cell.count / 2) / cell.count); };
        if (mean(3) < kMinAlpha) continue;
        // The top three bits of each channel form the index: (200, 100, 50) gives 6, 3 and 1, so
        // bucket 6 * 64 + 3 * 8 + 1 = 409.
        ++counts[(mean(0) >> 5) * 64 + (mean(1) >> 5) * 8 + (mean(2) >> 5)];
    }

    std::vector<std::size_t> order(counts.size());
    std::iota(order.begin(), order.end(), 0);
    // Stability settles ties in favour of the lower bucket index, so equal counts always give the
    // same order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });

    std::vector<std::string> palette;
    for (std::size_t bucket : order) {
        // Counts are in falling order, so the first zero ends the list; a picture with too little
        // alpha everywhere yields an empty palette.
        if (palette.size() == kPaletteSize || counts[bucket] == 0) break;
        // The middle of the 32-wide band stands for the bucket: 409 unpacks to 6, 3 and 1, giving
        // 208, 112 and 48, or #d07030.
        auto centre = [](std::size_t band) { return static_cast<unsigned>(band * 32 + 16); };
        palette.push_back(fmt::format("#{:02x}{:02x}{:02x}", centre(bucket / 64), centre((bucket / 8) % 8),
                                      centre(bucket % 8)));
    }
    return palette;
}

}  // namespace brevonix::media
