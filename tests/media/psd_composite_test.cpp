// The composite picture of layered documents: colour modes, depths, both storages, the
// transparency flag, and documents that are cut short or not read.
#include "media/psd_composite.h"

#include <gtest/gtest.h>

#include "media/psd_fixture.h"

namespace brevonix::media {
namespace {

using testing::PsdSpec;
using Pixel = std::vector<std::uint8_t>;

Pixel pixel_at(const PsdComposite& c, std::uint32_t x, std::uint32_t y) {
    const auto* p = c.pixels.data() + (std::size_t{y} * c.width + x) * c.bands;
    return Pixel(p, p + c.bands);
}

PsdSpec two_tone(std::uint16_t mode, Pixel left, Pixel right) {
    PsdSpec s;
    s.width = 7;  // odd, so the halves differ in width and rows mix runs and literals
    s.height = 3;
    s.mode = mode;
    s.planes = testing::two_tone_planes(s.width, s.height, std::move(left), std::move(right));
    return s;
}

TEST(PsdComposite, ColourModesDepthsAndStorage) {
    struct Case {
        const char* name;
        PsdSpec spec;
        Pixel left, right;
    };
    std::vector<Case> cases;
    cases.push_back({"rgb rle", two_tone(3, {220, 20, 20}, {20, 20, 220}), {220, 20, 20}, {20, 20, 220}});
    PsdSpec raw16 = two_tone(3, {1, 128, 255}, {90, 0, 7});
    raw16.depth = 16;
    raw16.rle = false;
    cases.push_back({"rgb 16-bit raw", raw16, {1, 128, 255}, {90, 0, 7}});
    cases.push_back({"grey", two_tone(1, {40}, {200}), {40, 40, 40}, {200, 200, 200}});
    // CMYK is stored inverted: 255 is no ink. Full cyan on white paper, then half black.
    cases.push_back({"cmyk", two_tone(4, {0, 255, 255, 255}, {255, 255, 255, 128}), {0, 255, 255}, {128, 128, 128}});
    PsdSpec indexed = two_tone(2, {3}, {250});
    indexed.palette.assign(768, '\0');
    indexed.palette[3] = '\x11';              // red of entry 3
    indexed.palette[256 + 250] = '\x22';      // green of entry 250
    indexed.palette[512 + 250] = '\x33';      // blue of entry 250
    cases.push_back({"indexed", indexed, {0x11, 0, 0}, {0, 0x22, 0x33}});
    PsdSpec alpha = two_tone(3, {10, 20, 30, 255}, {40, 50, 60, 0});
    alpha.alpha = true;
    cases.push_back({"rgb with transparency", alpha, {10, 20, 30, 255}, {40, 50, 60, 0}});

    for (const Case& c : cases) {
        const std::string bytes = testing::psd_bytes(c.spec);
        ASSERT_TRUE(looks_like_psd(bytes)) << c.name;
        const auto out = decode_psd_composite(bytes, 1000);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(out->width, 7u) << c.name;
        EXPECT_EQ(out->height, 3u) << c.name;
        EXPECT_EQ(out->bands, c.left.size()) << c.name;
        for (std::uint32_t y = 0; y < 3; ++y) {
            EXPECT_EQ(pixel_at(*out, 0, y), c.left) << c.name;
            EXPECT_EQ(pixel_at(*out, 2, y), c.left) << c.name;
            EXPECT_EQ(pixel_at(*out, 3, y), c.right) << c.name;
            EXPECT_EQ(pixel_at(*out, 6, y), c.right) << c.name;
        }
    }
}

TEST(PsdComposite, RefusesWhatItCannotReadWithoutReadingPastTheEnd) {
    const PsdSpec spec = two_tone(3, {220, 20, 20}, {20, 20, 220});
    const std::string whole = testing::psd_bytes(spec);
    ASSERT_TRUE(decode_psd_composite(whole, 21));
    // Every shorter prefix ends inside some section: nothing, and no read beyond the bytes.
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(decode_psd_composite(std::string_view(whole).substr(0, n), 21)) << n;

    EXPECT_FALSE(decode_psd_composite(whole, 20));  // over the pixel cap
    PsdSpec zip = spec;
    zip.compression_override = 2;
    EXPECT_FALSE(decode_psd_composite(testing::psd_bytes(zip), 100));
    PsdSpec bitmap = spec;
    bitmap.mode = 0;
    EXPECT_FALSE(decode_psd_composite(testing::psd_bytes(bitmap), 100));
    std::string wrong_version = whole;
    wrong_version[5] = 3;
    EXPECT_FALSE(looks_like_psd(wrong_version));
    EXPECT_FALSE(decode_psd_composite(wrong_version, 100));

    // Runs that promise more than a row holds are cut to the row: every row here says "128
    // times the value 5" for a row of 7.
    PsdSpec raw = spec;
    raw.rle = false;
    std::string overlong = testing::psd_bytes(raw);
    overlong.resize(overlong.size() - 2 - 3 * 3 * 7);
    overlong += std::string("\x00\x01", 2);
    for (int row = 0; row < 9; ++row) overlong += std::string("\x00\x02", 2);
    for (int row = 0; row < 9; ++row) overlong += std::string("\x81\x05", 2);
    const auto clipped = decode_psd_composite(overlong, 100);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(pixel_at(*clipped, 6, 2), (Pixel{5, 5, 5}));
}

}  // namespace
}  // namespace brevonix::media
