#include "common/color_family.h"

#include <gtest/gtest.h>

namespace brevonix::automation {
namespace {

TEST(ColorFamily, ClassesByHueAndLeavesGreysAndExtremesMono) {
    const std::pair<const char*, const char*> cases[] = {
        {"#ff0000", "red"},    {"#ff0050", "red"},     {"#ff8800", "orange"}, {"##ffdd00", "yellow"},
        {"00c040", "green"},   {"#0040ff", "blue"},    {"#8000ff", "purple"}, {"#808080", "mono"},
        {"#0a0000", "mono"},   {"#fff0f0", "mono"},    {"#8a7f7f", "mono"},   {" #ff0000", "mono"},
        {"#f00", "mono"},      {"#ff00zz", "mono"},    {"", "mono"},
    };
    for (const auto& [hex, family] : cases) EXPECT_EQ(classify_hex_color_family(hex), family) << hex;
}

}  // namespace
}  // namespace brevonix::automation
