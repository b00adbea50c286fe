/*
 * Checks how a hex colour string is sorted into a hue family, with "mono" as the answer for greys,
 * near-black, near-white and unreadable input. Leading "#" marks are optional and may repeat, but
 * exactly six hex digits must follow.
 */
#include "common/color_family.h"

#include <gtest/gtest.h>

namespace brevonix::automation {
namespace {

TEST(ColorFamily, ClassesByHueAndLeavesGreysAndExtremesMono) {
    // Green 0x4d gives a hue of 60 * 77 / 255 = 18.1, still red, and 0x51 gives 19.1, orange. The
    // last two strings have six bytes after the mark, so a length check alone would accept them.
    // The split literal keeps "ab" out of the hex escape.
    const std::pair<const char*, const char*> cases[] = {
        {"#ff0000", "red"},    {"#ff0050", "red"},     {"#ff8800", "orange"}, {"##ffdd00", "yellow"},
        {"00c040", "green"},   {"#0040ff", "blue"},    {"#8000ff", "purple"}, {"#808080", "mono"},
        {"#0a0000", "mono"},   {"#fff0f0", "mono"},    {"#8a7f7f", "mono"},   {" #ff0000", "mono"},
        {"#f00", "mono"},      {"#ff00zz", "mono"},    {"", "mono"},          {"##00ff00", "green"},
        {"0000ff", "blue"},    {"#ff8000", "orange"},  {"#7f00ff", "purple"}, {"#ffffff", "mono"},
        // The hue limits, in degrees: 18|19, 45|46, 72|73, 165|166, 255|256, 334|335.
        {"#ff4d00", "red"},    {"#ff5100", "orange"},  {"#ffc000", "orange"}, {"#ffc400", "yellow"},
        {"#c8ff00", "yellow"}, {"#c4ff00", "green"},   {"#00ffc0", "green"},  {"#00ffc4", "blue"},
        {"#4000ff", "blue"},   {"#4400ff", "purple"},  {"#ff006b", "purple"}, {"#ff0067", "red"},
        {"#ff\xc3\xa9" "ab", "mono"}, {"#\xe7\xba\xa2\xe8\x89\xb2", "mono"},
    };
    for (const auto& [hex, family] : cases) EXPECT_EQ(classify_hex_color_family(hex), family) << hex;
}

}  // namespace
}  // namespace brevonix::automation
