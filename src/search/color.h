#pragma once
// Colour arithmetic shared by search, ingest and the index: the hex colour reader and the
// sRGB to Oklab conversion. Stored and query-time Oklab points come from these same two
// functions, so they compare exactly.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace brevonix::query_dsl
