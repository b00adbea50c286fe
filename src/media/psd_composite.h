#pragma once
// The flattened picture that a layered PSD or PSB document keeps after its layers (the
// composite saved for compatibility), read without any image library: libvips has no loader
// of its own for the format, and the one it borrows from ImageMagick is not trusted with
// outside files. Grey, RGB, CMYK and indexed pictures of 8 or 16 bits per channel, stored raw
// or run-length encoded, are read; anything else, or anything malformed, gives nothing.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brevonix::media {

struct PsdComposite {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bands = 3;            // 3 (RGB) or 4 (RGB with alpha)
    std::vector<std::uint8_t> pixels;  // 8-bit, interleaved, row after row
};

// True when the bytes begin like a PSD or PSB document.
bool looks_like_psd(std::string_view head);

// Nothing when the document is not understood, is cut short, or has more than `max_pixels`
// pixels (checked before any pixel is decoded).
std::optional<PsdComposite> decode_psd_composite(std::string_view bytes, std::uint64_t max_pixels);

}  // namespace brevonix::media
