#pragma once
// Colour arithmetic shared by search, ingest and the index: the hex colour reader and the
// sRGB to Oklab conversion. Stored and query-time Oklab points come from these same two
// functions, so they compare exactly.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::query_dsl {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Oklab {
    float l = 0;
    float a = 0;
    float b = 0;
};

// "#rrggbb" after trimming white space; any number of leading "#" (none included); exactly
// six ASCII hex digits in either case. Anything else gives nothing.
std::optional<Rgb> parse_hex_rgb(std::string_view text);

// sRGB transfer curve to linear light, then the published Oklab forward transform, all in
// single precision with the sums taken in the published order.
Oklab srgb_to_oklab(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The value that stands for "no readable colour": the largest finite 32-bit float.
inline constexpr float kNoColorDistance = 3.4028235e38f;

// How close an asset's colours come to `target`: the squared Oklab distance of its dominant
// colour (weighted 0.9) or of one of its first four palette entries (weighted 1.0, 1.08,
// 1.16, 1.24), whichever is smallest. Unreadable colours are skipped; none readable gives
// kNoColorDistance.
float asset_color_distance2(const Oklab& target, const std::optional<std::string>& dominant_hex,
                            const std::vector<std::string>& palette);
// The same over views of the colour texts, for ranking a whole library without copies.
float asset_color_distance2(const Oklab& target, std::optional<std::string_view> dominant_hex,
                            std::span<const std::string_view> palette);
// The same over colours already read with parse_hex_rgb (an unreadable one as nothing).
float asset_color_distance2(const Oklab& target, const std::optional<Rgb>& dominant,
                            std::span<const std::optional<Rgb>> palette);

}  // namespace brevonix::query_dsl
