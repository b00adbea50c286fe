/*
 * Checks scale_rgb by properties instead of stored pictures: a flat colour survives, equal sizes
 * change nothing, results stay close to libvips, and three- and four-byte pixels agree exactly.
 * scene and solid_image supply the pictures, and pixels_of flattens them into the packed rows that
 * scale_rgb takes along with the row length in bytes, the bytes per pixel and the target size.
 */
#include "media/rgb_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/vips_support.h"
#include "media_fixtures.h"

namespace brevonix::media {
namespace {

// copy_memory forces the lazy image to be computed into one block. The bytes are copied out
// because that block belongs to m and goes away with it.
std::vector<std::uint8_t> pixels_of(const vips::VImage& image) {
    const vips::VImage m = image.copy_memory();
    const auto* p = static_cast<const std::uint8_t*>(m.data());
    return {p, p + VIPS_IMAGE_SIZEOF_IMAGE(m.get_image())};
}

// A photograph-like picture: smooth shading, hard edges and fine detail.
vips::VImage scene(int w, int h) {
    ensure_vips();
    const vips::VImage xy = vips::VImage::xyz(w, h);
    const vips::VImage x = xy[0], y = xy[1];
    const vips::VImage r = x * (255.0 / w);
    const vips::VImage g = (y * (6.28 / 37)).sin() * 100 + 120;
    const vips::VImage b = ((x / 50 + y / 50) % 2) * 200 + 20;
    // The copy only labels the three bands as sRGB; no pixel value is converted.
    return r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

TEST(RgbScaler, OneColourStaysThatColourAtEverySize) {
    struct Case {
        int w, h, tw, th;
    };
    // Covers shrinking, enlarging, a one-pixel-wide source, a source of a few pixels and equal
    // sizes. In the tiny sources a filter soon reaches past the edge, where weights that do not
    // add up to one would change the colour.
    const Case cases[] = {{1203, 701, 560, 326}, {90, 40, 560, 249}, {1, 900, 1, 560}, {7, 3, 560, 240}, {560, 560, 560, 560}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto src = pixels_of(testing::solid_image(c.w, c.h, {13, 200, 97}));
        const auto out = scale_rgb(src.data(), c.w, c.h, static_cast<std::size_t>(c.w) * 3, 3, c.tw, c.th);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(c.tw) * c.th * 3);
        for (std::size_t i = 0; i < out.size(); i += 3) {
            // ASSERT stops at the first wrong byte; the first case alone has 182,560 pixels to
            // report.
            ASSERT_EQ(out[i], 13) << i;
            ASSERT_EQ(out[i + 1], 200) << i;
            ASSERT_EQ(out[i + 2], 97) << i;
        }
    }
}

TEST(RgbScaler, SameSizeIsTheSamePicture) {
    const auto src = pixels_of(scene(120, 77));
    // 360 is the row length in bytes, 120 pixels of three bytes.
    EXPECT_EQ(scale_rgb(src.data(), 120, 77, 360, 3, 120, 77), src);
}

TEST(RgbScaler, ShrinkingAndEnlargingLookLikeTheLibrarysCubicScaling) {
    // Against libvips' own scaling of the same picture: within a level and a half on
    // average, so the picture is neither shifted nor blurred nor tinted.
    struct Case {
        int w, h, tw, th;
    };
    const Case cases[] = {{640, 480, 560, 420}, {1600, 1000, 560, 350}, {200, 150, 560, 420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const vips::VImage picture = scene(c.w, c.h).copy_memory();
        const auto src = pixels_of(picture);
        const auto ours = scale_rgb(src.data(), c.w, c.h, static_cast<std::size_t>(c.w) * 3, 3, c.tw, c.th);
        // resize takes factors, not a target size: the first case gives 560 / 640 = 0.875 across
        // and 420 / 480 = 0.875 down.
        const auto theirs = pixels_of(picture.resize(static_cast<double>(c.tw) / c.w,
                                                     vips::VImage::option()
                                                         ->set("vscale", static_cast<double>(c.th) / c.h)
                                                         ->set("kernel", VIPS_KERNEL_CUBIC)));
        ASSERT_EQ(theirs.size(), ours.size());
        double diff = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) diff += std::abs(int{ours[i]} - int{theirs[i]});
        // This is a mean over all bytes. For 560 x 420 there are 705,600 of them, so the
        // differences must total less than 1,058,400.
        EXPECT_LT(diff / static_cast<double>(ours.size()), 1.5);
    }
}

TEST(RgbScaler, FourBytePixelsGiveTheSameBytesAsThree) {
    // Four-byte pixels take the vector path where there is one; the alpha byte is passed over.
    const auto rgb = pixels_of(scene(300, 200));
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 7});
    struct Case {
        int tw, th;
    };
    for (const Case c : {Case{140, 93}, Case{263, 175}, Case{560, 373}, Case{300, 200}, Case{1, 200}, Case{300, 1}}) {
        SCOPED_TRACE(std::to_string(c.tw) + "x" + std::to_string(c.th));
        // Rows are 300 * 4 = 1200 and 300 * 3 = 900 bytes. The output has three bytes per pixel in
        // both cases, so the results can be compared directly.
        EXPECT_EQ(scale_rgb(rgba.data(), 300, 200, 1200, 4, c.tw, c.th), scale_rgb(rgb.data(), 300, 200, 900, 3, c.tw, c.th));
    }
}

}  // namespace
}  // namespace brevonix::media
