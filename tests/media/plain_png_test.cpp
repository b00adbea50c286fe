/*
 * Checks decode_plain_png against libvips: a file it accepts must give the same RGBA pixels, and a
 * file outside its narrow range must give an empty result. Input comes from two sources, images
 * encoded by the fixtures and PNG files assembled byte by byte by png_with_filters, which reaches
 * colour types, depths, row filters and broken contents at will. The chunk, palette and PngSpec
 * helpers feed that writer, and library_rgba supplies the expected pixels.
 */
#include "media/plain_png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "media/vips_support.h"
#include "media_fixtures.h"

namespace brevonix::media {
namespace {

// Each band gets a different gradient, so swapped or shifted channels change the pixels. The
// remainder keeps values within 0 to 255, so the cast to 8 bits clips nothing. The interpretation
// makes libvips treat the second band of two, or the fourth of four, as alpha.
vips::VImage ramp(int w, int h, int bands) {
    ensure_vips();
    vips::VImage xy = vips::VImage::xyz(w, h);
    vips::VImage image = (xy[0] * 7 + xy[1] * 3) % 256;
    for (int b = 1; b < bands; ++b) image = image.bandjoin((xy[0] * (b + 2) + xy[1]) % 256);
    const auto kind = bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    return image.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", kind));
}

// PNG stores its integers with the highest byte first.
void put_be32(std::string& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    // The CRC covers type and data but not the length, so it starts 4 bytes in.
    put_be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(out.size() - 4))));
    return out;
}

// The same file with a chunk added after the header.
std::string with_chunk(const std::string& png, const std::string& type, const std::string& data) {
    // 33 is the 8-byte signature plus the header chunk: 4 for length, 4 for type, 13 of data and 4
    // for the CRC.
    return png.substr(0, 33) + chunk(type, data) + png.substr(33);
}

// The distances are those of a + b - c to each neighbour, simplified. Ties go to a, then b, and a
// decoder must break them the same way. With a = 10, b = 20, c = 12 the distances are 8, 2 and 6,
// so b is picked.
int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG written sample by sample, so that every colour type, depth and row
// filter can be had.
struct PngSpec {
    int width = 37, height = 23;
    int colour = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth = 8;
    // Must be complete chunks, CRC included, with the palette ahead of its transparency.
    std::string before_data;           // chunks between the header and the image data
    std::size_t data_chunk = 1 << 20;  // the image data is split into chunks of this size
    // Goes into the header only; the rows are written top to bottom whatever its value.
    int interlace = 0;
    std::string extra_data;  // appended to the rows before compression
};

// Samples in a pixel; a palette image has one, the index.
int channels(int colour) { return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1; }

// Fills raw rows, filters each against its raw neighbours, compresses the result as one zlib
// stream and cuts that into IDAT chunks. The cuts ignore row borders, so a reader has to join the
// chunks before inflating.
std::string png_with_filters(const PngSpec& spec) {
    const int bits = channels(spec.colour) * spec.depth;
    // Rows are padded to whole bytes: 37 pixels of 4 bits are 148 bits, stored in 19 bytes.
    const std::size_t row_bytes = (static_cast<std::size_t>(spec.width) * bits + 7) / 8;
    // Filters look back one whole pixel, or one byte when a pixel is smaller than that.
    const std::size_t bpp = std::max(1, bits / 8);
    std::vector<std::uint8_t> rows(row_bytes * static_cast<std::size_t>(spec.height));
    // A fixed start value gives the same file on each run, and unsigned overflow wraps by
    // definition.
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        // Smooth runs with some noise, so that every filter has work and Paeth
        // picks all three.
        rows[i] = static_cast<std::uint8_t>((i % 7 == 0 ? noise >> 24 : i * 3 / 2) & 0xff);
    }
    // Index 15 does occur, first at byte 10 (10 * 3 / 2), so palette(16) covers the image and
    // palette(15) does not. At lower depths the callers pass a full palette, which no index can
    // exceed.
    if (spec.colour == 3 && spec.depth == 8)  // indexes within a palette of 16
        for (auto& v : rows) v &= 0x0f;
    std::string filtered;
    const std::vector<std::uint8_t> zeros(row_bytes, 0);
    for (int y = 0; y < spec.height; ++y) {
        const std::uint8_t* row = &rows[static_cast<std::size_t>(y) * row_bytes];
        // The row above the first one counts as zeros.
        const std::uint8_t* above = y ? row - row_bytes : zeros.data();
        // Cycles through all five filters; the default 23 rows use each at least four times.
        const int filter = y % 5;
        filtered.push_back(static_cast<char>(filter));
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // a is the byte to the left, b the one above and c the one above left, with zeros
            // beyond the left edge. They come from the raw rows, because a decoder predicts from
            // bytes it has already restored.
            const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
            const int predicted = filter == 0   ? 0
                                  : filter == 1 ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                                : paeth(a, b, c);
            // The difference is kept modulo 256: a byte of 4 with a prediction of 6 is stored as
            // 254.
            filtered.push_back(static_cast<char>((row[i] - predicted) & 0xff));
        }
    }
    // Added before compression, so the zlib stream stays valid but inflates to more than the rows
    // need.
    filtered += spec.extra_data;
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    std::string compressed(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
                       reinterpret_cast<const Bytef*>(filtered.data()), static_cast<uLong>(filtered.size())),
              Z_OK);
    // compress has put the real length in size, which started as the upper bound.
    compressed.resize(size);
    std::string header;
    put_be32(header, static_cast<std::uint32_t>(spec.width));
    put_be32(header, static_cast<std::uint32_t>(spec.height));
    // The two zeros are the compression and filter methods, the only values PNG defines.
    header += {static_cast<char>(spec.depth), static_cast<char>(spec.colour), 0, 0, static_cast<char>(spec.interlace)};
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + spec.before_data;
    for (std::size_t at = 0; at < compressed.size(); at += spec.data_chunk)
        png += chunk("IDAT", compressed.substr(at, spec.data_chunk));
    return png + chunk("IEND", "");
}

// Red rises by 15 an entry, so for the sizes used here no two entries share a colour and a wrong
// index shows in the pixels.
std::string palette(int entries) {
    std::string rgb;
    for (int i = 0; i < entries; ++i)
        rgb += {static_cast<char>(i * 15), static_cast<char>(255 - i * 9), static_cast<char>(i * i % 256)};
    return chunk("PLTE", rgb);
}

std::vector<std::uint8_t> pixels_of(const PlainPng& png) {
    return {png.pixels.data(), png.pixels.data() + png.pixels.size()};
}

// The pixels libvips decodes from the file, as RGBA.
std::vector<std::uint8_t> library_rgba(const std::string& png) {
    vips::VImage image = to_srgb8(vips::VImage::new_from_buffer(png.data(), png.size(), ""));
    // Opaque files come back with three bands; alpha is filled in to match the decoder's four.
    if (image.bands() == 3) image = image.bandjoin_const({255});
    // Puts the pixels in one block of memory, which the pointer below walks. The image has to stay
    // alive until the vector has copied them.
    image = image.copy_memory();
    EXPECT_EQ(image.bands(), 4);
    const auto* p = static_cast<const std::uint8_t*>(image.data());
    return {p, p + VIPS_IMAGE_SIZEOF_IMAGE(image.get_image())};
}

TEST(PlainPng, DecodesToTheLibrarysPixelsAsRgba) {
    struct Case {
        const char* name;
        vips::VImage image;
        bool alpha;
    };
    const Case cases[] = {
        {"rgb", ramp(61, 40, 3), false},
        {"rgba", ramp(61, 40, 4), true},
        {"grey", ramp(33, 17, 1), false},
        {"grey and alpha", ramp(33, 17, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = testing::png_bytes(c.image);
        const auto decoded = decode_plain_png(png, 1 << 20);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.image.width());
        EXPECT_EQ(decoded->height, c.image.height());
        EXPECT_EQ(decoded->alpha, c.alpha);
        vips::VImage expected = to_srgb8(vips::VImage::new_from_buffer(png.data(), png.size(), ""));
        if (!c.alpha) expected = expected.bandjoin_const({255});  // opaque: alpha filled in
        expected = expected.copy_memory();
        ASSERT_EQ(expected.bands(), 4);
        const auto* p = static_cast<const std::uint8_t*>(expected.data());
        // EXPECT_TRUE around == keeps a failure from printing thousands of bytes.
        EXPECT_TRUE(std::vector<std::uint8_t>(p, p + VIPS_IMAGE_SIZEOF_IMAGE(expected.get_image())) == pixels_of(*decoded));
    }
}

TEST(PlainPng, EveryRowFilterColourTypeAndDepthDecodesAsTheLibraryDoes) {
    struct Case {
        const char* name;
        PngSpec spec;
        bool see_through;
    };
    // A transparent colour sets the alpha flag only if some pixel has it, hence the two RGB cases.
    // tRNS stores that colour as 16-bit samples, so the strings contain zero bytes and need
    // explicit lengths. For a palette it lists alpha by entry: 16, 255 and 128 for the first
    // three, with the rest opaque. The width of 29 at 1 bit leaves 3 padding bits in each row,
    // which must not become pixels.
    const Case cases[] = {
        {"rgba, image data in small chunks", {.colour = 6, .data_chunk = 100}, true},
        {"rgb", {.colour = 2}, false},
        // The second pixel is (4, 6, 7).
        {"rgb, one colour transparent",
         {.colour = 2, .before_data = chunk("tRNS", std::string("\0\x04\0\x06\0\x07", 6))},
         true},
        {"rgb, a transparent colour no pixel has",
         {.colour = 2, .before_data = chunk("tRNS", std::string("\0\x01\0\0\0\0", 6))},
         false},
        {"grey and alpha", {.colour = 4}, true},
        {"grey", {.colour = 0}, false},
        {"grey, 4 bits", {.colour = 0, .depth = 4}, false},
        {"grey, 2 bits, one level transparent",
         {.colour = 0, .depth = 2, .before_data = chunk("tRNS", std::string("\0\x02", 2))},
         true},
        {"grey, 1 bit", {.width = 29, .colour = 0, .depth = 1}, false},
        {"palette", {.colour = 3, .before_data = palette(16)}, false},
        {"palette, some entries see-through",
         {.colour = 3, .before_data = palette(16) + chunk("tRNS", "\x10\xff\x80")},
         true},
        {"palette, 4 bits", {.colour = 3, .depth = 4, .before_data = palette(16)}, false},
        {"palette, 2 bits", {.colour = 3, .depth = 2, .before_data = palette(4)}, false},
        {"palette, 1 bit", {.colour = 3, .depth = 1, .before_data = palette(2)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = png_with_filters(c.spec);
        const auto decoded = decode_plain_png(png, 1 << 20);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.spec.width);
        EXPECT_EQ(decoded->height, c.spec.height);
        EXPECT_EQ(decoded->alpha, c.see_through);
        EXPECT_TRUE(library_rgba(png) == pixels_of(*decoded));
    }
}

TEST(PlainPng, FilesThatNeedColourWorkOrCannotBeReadAreLeftToTheGeneralPath) {
    const std::string png = testing::png_bytes(ramp(20, 10, 3));
    // 16-bit samples with a matching interpretation, so that the file is saved at that depth.
    const std::string deep =
        testing::png_bytes(ramp(20, 10, 3)
                               .cast(VIPS_FORMAT_USHORT)
                               .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)));
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t max_pixels;
    };
    // Each row must give an empty result, whether the file is damaged or merely needs more than
    // plain decoding. The image has 20 * 10 = 200 pixels, so a limit of 199 is one too few. ZZZZ
    // is critical because its first letter is upper case, and PNG readers may not skip such a
    // chunk. A 4-bit grey level ends at 15, so a transparent level of 16 is out of range.
    const Case cases[] = {
        {"16 bits a sample", deep, 1 << 20},
        {"gamma chunk", with_chunk(png, "gAMA", std::string("\x00\x00\xb1\x8f", 4)), 1 << 20},
        {"more pixels than allowed", png, 199},
        {"cut short", png.substr(0, png.size() - 30), 1 << 20},
        {"not a PNG", "GIF89a and the rest of it, long enough to look at", 1 << 20},
        {"empty", "", 1 << 20},
        {"interlaced", png_with_filters({.interlace = 1}), 1 << 20},
        {"a palette index past the palette", png_with_filters({.colour = 3, .before_data = palette(15)}), 1 << 20},
        {"no palette", png_with_filters({.colour = 3}), 1 << 20},
        {"more image data than rows", png_with_filters({.extra_data = "more"}), 1 << 20},
        {"a checksum wrong",
         [&] {
             std::string bad = png;
             // Byte 40 is the last letter of the type of the chunk after the header (33 + 4 + 3).
             // The CRC covers the type, so the stored one no longer matches.
             bad[40] = static_cast<char>(bad[40] ^ 1);
             return bad;
         }(),
         1 << 20},
        {"an unknown critical chunk", with_chunk(png, "ZZZZ", "x"), 1 << 20},
        {"a transparent colour out of the depth's range",
         png_with_filters({.colour = 0, .depth = 4, .before_data = chunk("tRNS", std::string("\0\x10", 2))}), 1 << 20},
        {"a transparent colour beside an alpha channel",
         png_with_filters({.before_data = chunk("tRNS", std::string(6, '\0'))}), 1 << 20},
    };
    // The pixel limit is inclusive, and these accepted files show that the base image is not what
    // makes the cases below fail.
    ASSERT_TRUE(decode_plain_png(png, 200));
    ASSERT_TRUE(decode_plain_png(with_chunk(png, "tEXt", std::string("k\0v", 3)),
                                 200));  // text is fine
    for (const Case& c : cases) EXPECT_FALSE(decode_plain_png(c.bytes, c.max_pixels)) << c.name;
}

}  // namespace
}  // namespace brevonix::media
