#include "media/plain_png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "media/vips_support.h"
#include "media_fixtures.h"

namespace brevonix::media {
namespace {

vips::VImage ramp(int w, int h, int bands) {
    ensure_vips();
    vips::VImage xy = vips::VImage::xyz(w, h);
    vips::VImage image = (xy[0] * 7 + xy[1] * 3) % 256;
    for (int b = 1; b < bands; ++b) image = image.bandjoin((xy[0] * (b + 2) + xy[1]) % 256);
    const auto kind = bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    return image.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", kind));
}

// The same file with a chunk added after the header.
std::string with_chunk(const std::string& png, const std::string& type, const std::string& data) {
    std::string chunk;
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<char>((n >> shift) & 0xff));
    chunk += type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4)));
    for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<char>((crc >> shift) & 0xff));
    return png.substr(0, 33) + chunk + png.substr(33);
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
        EXPECT_TRUE(std::vector<std::uint8_t>(p, p + VIPS_IMAGE_SIZEOF_IMAGE(expected.get_image())) == decoded->pixels);
    }
}

TEST(PlainPng, FilesThatNeedColourWorkOrCannotBeReadAreLeftToTheGeneralPath) {
    const std::string png = testing::png_bytes(ramp(20, 10, 3));
    const std::string deep = testing::png_bytes(ramp(20, 10, 3).cast(VIPS_FORMAT_USHORT).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)));
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t max_pixels;
    };
    const Case cases[] = {
        {"16 bits a sample", deep, 1 << 20},
        {"gamma chunk", with_chunk(png, "gAMA", std::string("\x00\x00\xb1\x8f", 4)), 1 << 20},
        {"more pixels than allowed", png, 199},
        {"cut short", png.substr(0, png.size() - 30), 1 << 20},
        {"not a PNG", "GIF89a and the rest of it, long enough to look at", 1 << 20},
        {"empty", "", 1 << 20},
    };
    ASSERT_TRUE(decode_plain_png(png, 200));
    ASSERT_TRUE(decode_plain_png(with_chunk(png, "tEXt", std::string("k\0v", 3)), 200));  // text is fine
    for (const Case& c : cases) EXPECT_FALSE(decode_plain_png(c.bytes, c.max_pixels)) << c.name;
}

}  // namespace
}  // namespace brevonix::media
