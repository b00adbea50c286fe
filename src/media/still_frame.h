#pragma once
// Pictures the web decoder leaves aside, decoded for a conversion: a GIF's first frame through
// libvips, and a BMP through a small bounded reader of our own (libvips reads BMP only through
// ImageMagick, which the studio never runs). Internal: it includes libvips.
#include <vips/vips8>

#include <string_view>

namespace brevonix::media {

// The first frame of a GIF, or the picture of an uncompressed or bit-field BMP (1, 4, 8, 16,
// 24 or 32 bits), as sRGB in memory, refusing more than kMaxDecodePixels. Throws
// std::runtime_error with the decoder's text.
vips::VImage decode_gif_or_bmp_still(std::string_view bytes);

}  // namespace brevonix::media
