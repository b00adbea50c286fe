#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/scratch.h"

namespace brevonix::media {

// A PNG decoded to 8-bit RGBA pixels, rows packed; the alpha bytes are 255 where the file has
// neither an alpha channel nor a transparent colour.
struct PlainPng {
    int width = 0;
    int height = 0;
    bool alpha = false;  // some pixel is at least partly see-through
    ScratchBytes pixels;  // width * height * 4 bytes
};

// Decodes a PNG whose pixels need no colour handling: at most 8 bits a sample, not interlaced,
// no colour profile, gamma, chromaticities or significant-bits chunk, and at most max_pixels
// pixels. Anything else, and any file that is not exactly well formed (a checksum, the amount
// of image data, a palette index), gives nothing; the caller then takes the general image path,
// which decides whether the file can be read at all.
std::optional<PlainPng> decode_plain_png(std::string_view bytes, std::uint64_t max_pixels);

}  // namespace brevonix::media
