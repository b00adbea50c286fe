/*
 * Reads hex text into three bytes and, separately, takes three bytes through linear light and cube
 * roots to an Oklab point, with no shared state.
 */
#include "search/color.h"

#include <cmath>

#include "common/text.h"

namespace brevonix::query_dsl {

namespace {
// Gives -1 for a non-digit, which parse_hex_rgb must test before combining digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

float srgb_to_linear(std::uint8_t v) {
    const float c = static_cast<float>(v) / 255.0f;
    // Near black the curve is a straight line: byte 10 (0.0392) takes it, byte 11 (0.0431) the
    // power.
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}
}  // namespace

std::optional<Rgb> parse_hex_rgb(std::string_view text) {
    std::string_view s = text::trim(text);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // Keeps the loop's unchecked indexes 0 to 5 in range; "#fff" stops here.
    if (s.size() != 6) return std::nullopt;
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(s[2 * i]);
        const int lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "ff" gives 15 * 16 + 15 = 255, so the cast never loses bits.
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

Oklab srgb_to_oklab(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    const float r = srgb_to_linear(r8);
    const float g = srgb_to_linear(g8);
    const float b = srgb_to_linear(b8);

    // Each row's weights sum to about 1, so a grey gives nearly equal l, m and s, and its a and b
    // land near 0.
    const float l = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
    const float m = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
    const float s = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;

    const float l_ = std::cbrt(l);
    const float m_ = std::cbrt(m);
    const float s_ = std::cbrt(s);

    return Oklab{
        0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
        1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
        0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_,
    };
}

}  // namespace brevonix::query_dsl
