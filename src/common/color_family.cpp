#include "common/color_family.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brevonix::automation {

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string_view classify_hex_color_family(std::string_view hex) {
    while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    if (hex.size() != 6) return "mono";
    double channel[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(hex[2 * i]);
        const int lo = hex_digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return "mono";
        channel[i] = (hi * 16 + lo) / 255.0;
    }
    const double red = channel[0], green = channel[1], blue = channel[2];
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    const double d = max - min;
    if (d < 0.001) return "mono";

    const double lightness = (max + min) * 0.5;
    const double saturation = d / (1.0 - std::abs(2.0 * lightness - 1.0));
    if (saturation < 0.16) return "mono";
    if (lightness < 0.08 || lightness > 0.94) return "mono";

    double h;
    if (std::abs(max - red) < 0.001)
        h = std::fmod((green - blue) / d, 6.0);
    else if (std::abs(max - green) < 0.001)
        h = (blue - red) / d + 2.0;
    else
        h = (red - green) / d + 4.0;
    double degrees = h * 60.0;
    if (degrees < 0) degrees += 360.0;
    const auto hue = static_cast<std::uint32_t>(degrees);

    if (hue < 19 || hue >= 335) return "red";
    if (hue <= 45) return "orange";
    if (hue <= 72) return "yellow";
    if (hue <= 165) return "green";
    if (hue <= 255) return "blue";
    return "purple";
}

}  // namespace brevonix::automation
