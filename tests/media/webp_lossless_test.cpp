/*
 * Tests the lossless WebP encoder by round trip: synthetic pictures are encoded, decoded again
 * through libvips and compared pixel by pixel with what the source bytes mean as RGBA. Separate
 * tests bound the output size, since an encoder that compresses nothing could still be exact, and
 * check that bad dimensions and layouts are refused. The last test covers the thumbnail path that
 * feeds the encoder, where an alpha band that hides nothing should disappear.
 */
#include "media/webp_lossless.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "media/vips_support.h"
#include "media_fixtures.h"

namespace brevonix::media {
namespace {

// Interleaved 8-bit samples. The stride is the number of bytes from one row to the next and may
// exceed width times bands.
struct Picture {
    int width = 0, height = 0, bands = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bytes;
};

// Calls the function row by row, pixel by pixel, then band by band; generators that carry state
// rely on that order.
Picture draw(int width, int height, int bands, const std::function<std::uint8_t(int x, int y, int band)>& value,
             std::size_t padding = 0) {
    Picture p{width, height, bands, static_cast<std::size_t>(width) * static_cast<std::size_t>(bands) + padding, {}};
    // Filling with 0xee first gives the padding a visible value, so an encoder that ignores the
    // stride produces wrong pixels.
    p.bytes.assign(p.stride * static_cast<std::size_t>(height), 0xee);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                p.bytes[static_cast<std::size_t>(y) * p.stride + static_cast<std::size_t>(x * bands + b)] = value(x, y, b);
    return p;
}

// The RGBA a reader should give back for pixel (x, y).
std::array<std::uint8_t, 4> expected_rgba(const Picture& p, int x, int y) {
    const std::uint8_t* s = &p.bytes[static_cast<std::size_t>(y) * p.stride + static_cast<std::size_t>(x * p.bands)];
    // One or two bands mean grey, repeated into red, green and blue. Without an alpha band the
    // pixel counts as opaque.
    if (p.bands <= 2) return {s[0], s[0], s[0], p.bands == 2 ? s[1] : std::uint8_t{255}};
    return {s[0], s[1], s[2], p.bands == 4 ? s[3] : std::uint8_t{255}};
}

// Decodes with libwebp (through libvips) and compares every pixel.
void expect_decodes_exactly(const Picture& p, const std::string& webp) {
    ensure_vips();
    // 12 bytes of RIFF header, 8 of chunk header and 1 signature byte come before the picture
    // data, so the substrings below are in range.
    ASSERT_GE(webp.size(), 21u);
    EXPECT_EQ(webp.substr(0, 4), "RIFF");
    EXPECT_EQ(webp.substr(8, 8), "WEBPVP8L");
    vips::VImage decoded = vips::VImage::new_from_buffer(webp.data(), webp.size(), "");
    ASSERT_EQ(decoded.width(), p.width);
    ASSERT_EQ(decoded.height(), p.height);
    // An opaque picture may decode to three bands; adding a full alpha lets one four-byte
    // comparison serve every case.
    if (decoded.bands() == 3) decoded = decoded.bandjoin_const({255});
    // Renders the decoded picture into memory, so that data() points at plain rows of width times
    // 4 bytes.
    decoded = decoded.copy_memory();
    ASSERT_EQ(decoded.bands(), 4);
    const auto* px = static_cast<const std::uint8_t*>(decoded.data());
    int wrong = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto want = expected_rgba(p, x, y);
            // Only the first three differing pixels are reported, to keep a broken encoder from
            // flooding the log; the total is still checked at the end.
            if (std::memcmp(want.data(), px + (static_cast<std::size_t>(y) * p.width + x) * 4, 4) != 0 && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
        }
    EXPECT_EQ(wrong, 0);
}

TEST(WebpLossless, EveryKindOfPictureDecodesToItsExactPixels) {
    // A fixed seed makes the noise and the strokes the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(11);
    auto noise = [&](int, int, int) { return static_cast<std::uint8_t>(rng()); };
    struct Case {
        const char* name;
        Picture picture;
    };
    // The cases cover one to four bands, sides of a single pixel, and content that favours
    // different coding tools. Colours under zero alpha must survive too, because the comparison
    // includes them.
    const Case cases[] = {
        {"noise with alpha", draw(560, 420, 4, noise)},
        {"one colour (runs longer than one copy can say)", draw(560, 560, 3, [](int, int, int) { return 200; })},
        {"smooth gradient", draw(560, 373, 3, [](int x, int y, int b) { return (x * 255 / 559 + y + b * 40) & 255; })},
        {"varying alpha", draw(333, 560, 4, [](int x, int y, int b) { return b == 3 ? (x + y) % 256 : (x * y + b) % 256; })},
        {"alpha zero over colours", draw(64, 64, 4, [](int x, int, int b) { return b == 3 ? 0 : x * 4 + b; })},
        {"grey", draw(97, 560, 1, [](int x, int y, int) { return (x ^ y) & 255; })},
        {"grey and alpha", draw(560, 13, 2, [](int x, int, int b) { return b ? 128 : x % 256; })},
        {"one pixel", draw(1, 1, 4, [](int, int, int b) { return 9 + b; })},
        {"one column", draw(1, 560, 3, [](int, int y, int b) { return (y * 3 + b) % 256; })},
        {"one row", draw(560, 1, 3, [](int x, int, int b) { return (x / 3 + b) % 256; })},
        {"blocks of colour", draw(560, 560, 4, [](int x, int y, int b) { return ((x / 7) * (y / 5) * (b + 1)) & 255; })},
        {"few colours, sharp edges", draw(200, 150, 3, [](int x, int y, int b) { return ((x / 20 + y / 15) % 2) * 255 - b; })},
        {"rows padded in memory", draw(45, 31, 3, [&](int x, int y, int) { return (x * y) & 255; }, 7)},
        // Short strokes of a few colours: pixels found in the colour cache between runs.
        {"strokes of a few colours", draw(300, 200, 4, [&, stroke = 0, left = 0](int, int, int b) mutable {
             // A new stroke is chosen only at band 0, so all bands of a pixel share it. With left
             // = 5 the next five pixels keep the stroke, which makes strokes 1 to 6 pixels long,
             // in up to 40 colours.
             if (b == 0 && left-- <= 0) stroke = static_cast<int>(rng() % 40), left = static_cast<int>(rng() % 6);
             return static_cast<std::uint8_t>((stroke * 37 + b * 91) & 255);
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture& p = c.picture;
        expect_decodes_exactly(p, encode_lossless_webp(p.bytes.data(), p.width, p.height, p.bands, p.stride));
    }
}

// The limits leave slack for changes in the encoder: 10,000 bytes is about 1.6% of the gradient's
// 626,640 raw bytes.
TEST(WebpLossless, PredictableContentComesOutSmall) {
    // Prediction and runs must do their work: raw, these are 630 KB and 941 KB.
    const Picture gradient = draw(560, 373, 3, [](int x, int y, int b) { return (x * 255 / 559 + y + b * 40) & 255; });
    EXPECT_LT(encode_lossless_webp(gradient.bytes.data(), 560, 373, 3, gradient.stride).size(), 10'000u);
    const Picture flat = draw(560, 560, 3, [](int, int, int) { return 17; });
    EXPECT_LT(encode_lossless_webp(flat.bytes.data(), 560, 560, 3, flat.stride).size(), 400u);
}

TEST(WebpLossless, SidesOutsideTheFormatAndOddLayoutsAreRefused) {
    // Only 64 bytes, far fewer than some cases claim to have, so the arguments must be rejected
    // before any pixel is read.
    const std::vector<std::uint8_t> pixels(16 * 4, 0);
    struct Case {
        int width, height, bands;
        std::size_t stride;
    };
    // Sides run from 1 to 16384, which is 2^14, and bands from 1 to 4. In the last case a row
    // needs 4 * 3 = 12 bytes but the stride offers 11.
    const Case cases[] = {{0, 1, 3, 3}, {1, 0, 3, 3}, {16385, 1, 3, 49155}, {1, 16385, 1, 1}, {4, 4, 5, 20},
                          {4, 4, 0, 4}, {4, 4, 3, 11}};
    for (const Case& c : cases)
        EXPECT_THROW(encode_lossless_webp(pixels.data(), c.width, c.height, c.bands, c.stride), std::invalid_argument)
            << c.width << "x" << c.height << "x" << c.bands;
    EXPECT_THROW(encode_lossless_webp(nullptr, 1, 1, 3, 3), std::invalid_argument);
}

TEST(WebpLossless, OpaquePngWithAlphaGivesTheThumbnailOfItsColours) {
    // A picture with an alpha band that hides nothing is thumbnailed as the same picture
    // without the band; one see-through pixel keeps it.
    const vips::VImage colours = testing::solid_image(900, 600, {30, 90, 200})
                                     .insert(testing::solid_image(300, 600, {240, 200, 20}), 600, 0)
                                     .copy_memory();
    const vips::VImage opaque = colours.bandjoin_const({255}).copy_memory();
    const auto with_alpha = thumbnail_from_buffer(testing::png_bytes(opaque), 560, LoaderSet::kWebImages);
    const auto without = thumbnail_from_buffer(testing::png_bytes(colours), 560, LoaderSet::kWebImages);
    ASSERT_TRUE(with_alpha && without);
    // The alpha band, 255 throughout, has been dropped, so the encoded bytes can match those of
    // the picture that never had one.
    EXPECT_EQ(with_alpha->image.bands(), 3);
    EXPECT_EQ(encode_webp_lossless(with_alpha->image), encode_webp_lossless(without->image));
    // The source width is that of the original picture, not of the scaled one.
    EXPECT_EQ(with_alpha->source_width, 900u);

    // Drawing changes pixels in place, so the picture is first copied into memory of its own.
    vips::VImage one_clear = colours.bandjoin_const({255}).copy_memory();
    one_clear.draw_rect({0, 0, 0, 0}, 5, 5, 1, 1);
    const auto kept = thumbnail_from_buffer(testing::png_bytes(one_clear), 560, LoaderSet::kWebImages);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->image.bands(), 4);
}

}  // namespace
}  // namespace brevonix::media
