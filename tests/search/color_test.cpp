#include "search/color.h"

#include <gtest/gtest.h>

namespace brevonix::query_dsl {
namespace {

TEST(ParseHexRgb, AcceptsSixHexDigitsAfterTrimmingAndNumberSigns) {
    const Rgb orange{255, 136, 0};
    for (const char* text : {"  #FF8800 ", "FF8800", "##ff8800", "#Ff8800", "\u3000#ff8800"})
        EXPECT_EQ(parse_hex_rgb(text), orange) << text;
    for (const char* text : {"#fff", "#ff880", "#ff88000", "#ff880000", "#ff88g0", "", "#", "ff８８00"})
        EXPECT_EQ(parse_hex_rgb(text), std::nullopt) << text;
}

TEST(SrgbToOklab, MatchesTheReferenceValues) {
    const Oklab white = srgb_to_oklab(255, 255, 255);
    EXPECT_NEAR(white.l, 1.0f, 1e-4f);
    EXPECT_NEAR(white.a, 0.0f, 1e-4f);
    EXPECT_NEAR(white.b, 0.0f, 1e-4f);
    const Oklab black = srgb_to_oklab(0, 0, 0);
    EXPECT_EQ(black.l, 0.0f);
    EXPECT_EQ(black.a, 0.0f);
    EXPECT_EQ(black.b, 0.0f);
    // Pure sRGB red, as published with the transform: (0.62796, 0.22486, 0.12585).
    const Oklab red = srgb_to_oklab(255, 0, 0);
    EXPECT_NEAR(red.l, 0.62796f, 1e-4f);
    EXPECT_NEAR(red.a, 0.22486f, 1e-4f);
    EXPECT_NEAR(red.b, 0.12585f, 1e-4f);
}

}  // namespace
}  // namespace brevonix::query_dsl
