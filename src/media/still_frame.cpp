#include "media/still_frame.h"

#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"
#include "media/vips_support.h"

namespace brevonix::media {

using vips::VImage;

namespace {

std::uint32_t bmp_le(std::string_view b, std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// The value of a bit-field channel scaled to 8 bits; 255 for a channel without a mask.
std::uint8_t bmp_channel(std::uint32_t pixel, std::uint32_t mask, std::uint8_t absent) {
    if (mask == 0) return absent;
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

VImage decode_bmp(std::string_view b) {
    auto fail = [](const char* why) -> std::runtime_error { return std::runtime_error(std::string("BMP: ") + why); };
    if (b.size() < 26 || b.substr(0, 2) != "BM") throw fail("not a bitmap");
    const std::uint32_t data_at = bmp_le(b, 10, 4);
    const std::uint32_t header = bmp_le(b, 14, 4);
    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = 0, colours = 0;
    std::size_t palette_at = 14 + header, entry = 4;
    if (header == 12) {
        width = bmp_le(b, 18, 2);
        height = static_cast<std::int16_t>(bmp_le(b, 20, 2));
        bpp = bmp_le(b, 24, 2);
        entry = 3;
    } else if (header >= 40 && b.size() >= 14 + std::size_t{40}) {
        width = static_cast<std::int32_t>(bmp_le(b, 18, 4));
        height = static_cast<std::int32_t>(bmp_le(b, 22, 4));
        bpp = bmp_le(b, 28, 2);
        compression = bmp_le(b, 30, 4);
        colours = bmp_le(b, 46, 4);
    } else {
        throw fail("unknown header");
    }
    const bool top_down = height < 0;
    if (top_down) height = -height;
    if (width <= 0 || height <= 0) throw fail("empty picture");
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxDecodePixels)
        throw std::runtime_error("image dimensions exceed the decoding limit");

    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    if (compression == 3 || compression == 6) {
        if (bpp != 16 && bpp != 32) throw fail("bit fields need 16 or 32 bits");
        const std::size_t at = 14 + 40;
        const std::size_t n = compression == 6 || header >= 56 ? 4 : 3;
        if (b.size() < at + 4 * n) throw fail("truncated header");
        for (std::size_t i = 0; i < n; ++i) masks[i] = bmp_le(b, at + 4 * i, 4);
        if (header == 40) palette_at += 4 * n;
    } else if (compression == 0) {
        if (bpp == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
        else if (bpp == 32) masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    } else {
        throw fail("compressed bitmaps are not supported");
    }

    std::vector<std::array<std::uint8_t, 3>> palette;
    if (bpp <= 8) {
        if (bpp != 1 && bpp != 4 && bpp != 8) throw fail("unsupported bit depth");
        const std::size_t n = colours != 0 && colours <= (1u << bpp) ? colours : (1u << bpp);
        if (b.size() < palette_at + n * entry) throw fail("truncated palette");
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = palette_at + i * entry;
            palette.push_back({static_cast<std::uint8_t>(b[at + 2]), static_cast<std::uint8_t>(b[at + 1]),
                               static_cast<std::uint8_t>(b[at])});
        }
    } else if (bpp != 16 && bpp != 24 && bpp != 32) {
        throw fail("unsupported bit depth");
    }

    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t stride = ((w * bpp + 31) / 32) * 4;
    if (data_at > b.size() || (b.size() - data_at) / stride < h) throw fail("truncated pixel data");
    const bool alpha = masks[3] != 0;
    const std::size_t bands = alpha ? 4 : 3;
    std::vector<std::uint8_t> px(w * h * bands);
    for (std::size_t y = 0; y < h; ++y) {
        const std::string_view row = b.substr(data_at + (top_down ? y : h - 1 - y) * stride, stride);
        std::uint8_t* out = px.data() + y * w * bands;
        for (std::size_t x = 0; x < w; ++x, out += bands) {
            if (bpp <= 8) {
                const std::size_t bit = x * bpp;
                const auto byte = static_cast<unsigned char>(row[bit / 8]);
                const unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                const auto& c = index < palette.size() ? palette[index] : palette.back();
                out[0] = c[0], out[1] = c[1], out[2] = c[2];
            } else if (bpp == 24) {
                out[0] = static_cast<std::uint8_t>(row[x * 3 + 2]);
                out[1] = static_cast<std::uint8_t>(row[x * 3 + 1]);
                out[2] = static_cast<std::uint8_t>(row[x * 3]);
            } else {
                const std::uint32_t v = bmp_le(row, x * (bpp / 8), bpp / 8);
                out[0] = bmp_channel(v, masks[0], 0);
                out[1] = bmp_channel(v, masks[1], 0);
                out[2] = bmp_channel(v, masks[2], 0);
                if (alpha) out[3] = bmp_channel(v, masks[3], 255);
            }
        }
    }
    // The image wraps the vector's memory: it is copied into an image of its own before the
    // vector goes.
    VImage image = VImage::new_from_memory(px.data(), px.size(), static_cast<int>(w), static_cast<int>(h),
                                           static_cast<int>(bands), VIPS_FORMAT_UCHAR);
    return image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).copy_memory();
}

}  // namespace

VImage decode_gif_or_bmp_still(std::string_view bytes) {
    ensure_vips();
    if (bytes.substr(0, 2) == "BM") return decode_bmp(bytes);
    if (bytes.substr(0, 4) != "GIF8") throw std::runtime_error("not a GIF or BMP picture");
    try {
        // The loader reads the first frame unless told otherwise.
        VImage header = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        if (static_cast<std::uint64_t>(header.width()) * static_cast<std::uint64_t>(header.height()) > kMaxDecodePixels)
            throw std::runtime_error("image dimensions exceed the decoding limit");
        return header.copy_memory();
    } catch (const vips::VError& e) {
        vips_error_clear();
        throw std::runtime_error(std::string(text::trim(e.what())));
    }
}

}  // namespace brevonix::media
