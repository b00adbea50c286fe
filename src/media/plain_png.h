#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brevonix::media {

// A PNG decoded to 8-bit RGB or RGBA pixels, rows packed.
struct PlainPng {
    int width = 0;
    int height = 0;
    int bands = 0;  // 3, or 4 when the file has alpha or a transparent colour
    std::vector<std::uint8_t> pixels;
};

// Decodes a PNG whose pixels need no colour handling: at most 8 bits a sample, no colour
// profile, gamma, chromaticities or significant-bits chunk, and at most max_pixels pixels.
// Anything else, and any file the decoder refuses, gives nothing; the caller then takes the
// general image path, which decides whether the file can be read at all.
std::optional<PlainPng> decode_plain_png(std::string_view bytes, std::uint64_t max_pixels);

}  // namespace brevonix::media
