#include "common/color.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"

namespace brevonix::query_dsl {

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

float srgb_to_linear_uncached(std::uint8_t v) {
    const float c = static_cast<float>(v) / 255.0f;
    if (c <= 0.04045f) return c / 12.92f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Colour ranking converts every colour of a large library: the 256 possible channel values
// are converted once (the same single-precision results, looked up).
float srgb_to_linear(std::uint8_t v) {
    static const std::array<float, 256> kTable = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = srgb_to_linear_uncached(static_cast<std::uint8_t>(i));
        return t;
    }();
    return kTable[v];
}

float distance2(const Oklab& target, const Rgb& rgb) {
    const Oklab p = srgb_to_oklab(rgb.r, rgb.g, rgb.b);
    const float dl = target.l - p.l;
    const float da = target.a - p.a;
    const float db = target.b - p.b;
    return dl * dl + da * da + db * db;
}

bool plain_ascii(char c) { return c == '#' || hex_digit(c) >= 0; }
}  // namespace

std::optional<Rgb> parse_hex_rgb(std::string_view text) {
    // Stored colours are plain "#rrggbb": with no white space possible at either end, the
    // trim (which reads code points) has nothing to do.
    std::string_view s = !text.empty() && plain_ascii(text.front()) && plain_ascii(text.back()) ? text : text::trim(text);
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    if (s.size() != 6) return std::nullopt;
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(s[2 * i]);
        const int lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

Oklab srgb_to_oklab(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    const float r = srgb_to_linear(r8);
    const float g = srgb_to_linear(g8);
    const float b = srgb_to_linear(b8);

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

float asset_color_distance2(const Oklab& target, const std::optional<Rgb>& dominant,
                            std::span<const std::optional<Rgb>> palette) {
    float best = kNoColorDistance;
    if (dominant) best = std::min(0.9f * distance2(target, *dominant), kNoColorDistance);
    static constexpr float kWeights[] = {1.0f, 1.08f, 1.16f, 1.24f};
    for (std::size_t i = 0; i < palette.size() && i < 4; ++i) {
        // The palette usually begins with the dominant colour, whose lighter weight already
        // counts: a weight of 1 or more cannot beat it.
        if (!palette[i] || palette[i] == dominant) continue;
        const float d = distance2(target, *palette[i]);
        const float weighted = i == 0 ? d : kWeights[i] * d;
        if (weighted < best) best = weighted;
    }
    return best;
}

float asset_color_distance2(const Oklab& target, std::optional<std::string_view> dominant_hex,
                            std::span<const std::string_view> palette) {
    std::array<std::optional<Rgb>, 4> colours;
    const std::size_t n = std::min<std::size_t>(palette.size(), colours.size());
    for (std::size_t i = 0; i < n; ++i) colours[i] = parse_hex_rgb(palette[i]);
    return asset_color_distance2(target, dominant_hex ? parse_hex_rgb(*dominant_hex) : std::nullopt,
                                 std::span<const std::optional<Rgb>>(colours.data(), n));
}

float asset_color_distance2(const Oklab& target, const std::optional<std::string>& dominant_hex,
                            const std::vector<std::string>& palette) {
    std::array<std::string_view, 4> head;
    const std::size_t n = std::min<std::size_t>(palette.size(), head.size());
    for (std::size_t i = 0; i < n; ++i) head[i] = palette[i];
    return asset_color_distance2(target, dominant_hex ? std::optional<std::string_view>(*dominant_hex) : std::nullopt,
                                 std::span<const std::string_view>(head.data(), n));
}

}  // namespace brevonix::query_dsl
