#pragma once
// Pixel work shared by the clean encoder and the image edits. Internal: it includes libvips,
// so include it from sources only, never from a public header.
#include <vips/vips8>

#include <string>
#include <string_view>

namespace brevonix::media {

// Decodes PNG, JPEG, WebP or TIFF bytes (recognised by content) into memory, as stored (no
// orientation applied), refusing more than kMaxDecodePixels. Throws std::runtime_error with
// the decoder's text.
vips::VImage decode_web_image(std::string_view bytes);

// Exactly width x height with the Lanczos filter of three lobes.
vips::VImage resize_exact(const vips::VImage& image, int width, int height);

// A PNG written for the next step of a pipeline rather than for keeping: light compression,
// no metadata. Throws vips::VError.
std::string encode_png_scratch(const vips::VImage& image);

// libvips' last error text, trimmed, and the error buffer cleared.
std::string take_vips_error();

}  // namespace brevonix::media
