/*
 * Checks the colour arithmetic behind ranking by colour: hex text is parsed to RGB, converted to
 * Oklab, and an asset's colours are reduced to one weighted squared distance from a target.
 * Unreadable text gives no colour at the first step and is passed over at the last.
 */
#include "common/color.h"

#include <gtest/gtest.h>

namespace brevonix::query_dsl {
namespace {

TEST(ParseHexRgb, AcceptsSixHexDigitsAfterTrimmingAndNumberSigns) {
    const Rgb orange{255, 136, 0};
    for (const char* text : {"  #FF8800 ", "FF8800", "##ff8800", "#Ff8800", "\u3000#ff8800"})
        EXPECT_EQ(parse_hex_rgb(text), orange) << text;
    // Three-digit shorthand and an alpha pair are refused, not converted, and so are full-width
    // digits.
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

// The plain squared distance, without weights, as a base for the expectations below. Both texts
// must be valid hex, since the results are dereferenced unchecked.
float d2(std::string_view a, std::string_view b) {
    const auto x = *parse_hex_rgb(a), y = *parse_hex_rgb(b);
    const Oklab p = srgb_to_oklab(x.r, x.g, x.b), q = srgb_to_oklab(y.r, y.g, y.b);
    return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

TEST(AssetColorDistance, WeighsTheDominantColourAndTheFirstFourPaletteEntries) {
    const auto red = parse_hex_rgb("#ff0000");
    const Oklab target = srgb_to_oklab(red->r, red->g, red->b);
    const std::string far = "#0000ff";
    const std::vector<std::string> none;

    EXPECT_EQ(asset_color_distance2(target, std::nullopt, none), kNoColorDistance);
    EXPECT_EQ(asset_color_distance2(target, "zzz", {"nope", "#12"}), kNoColorDistance);
    // The dominant colour equal to the target wins whatever the palette holds.
    EXPECT_EQ(asset_color_distance2(target, "#FF0000", {far, "#00ff00"}), 0.0f);
    // The dominant colour weighs 0.9, so it beats an equal palette entry.
    EXPECT_FLOAT_EQ(asset_color_distance2(target, far, none), 0.9f * d2(far, "#ff0000"));
    // Palette ranks lose weight; an unreadable entry is skipped, the fifth never looked at.
    EXPECT_FLOAT_EQ(asset_color_distance2(target, std::nullopt, {"bad", "#ee1111"}), 1.08f * d2("#ee1111", "#ff0000"));
    EXPECT_FLOAT_EQ(asset_color_distance2(target, std::nullopt, {far, far, far, "#ee1111"}),
                    1.24f * d2("#ee1111", "#ff0000"));
    // The exact match in fifth place would give 0; the result is the first entry's distance at
    // weight 1.
    EXPECT_FLOAT_EQ(asset_color_distance2(target, std::nullopt, {far, far, far, far, "#ff0000"}),
                    d2(far, "#ff0000"));
}

}  // namespace
}  // namespace brevonix::query_dsl
