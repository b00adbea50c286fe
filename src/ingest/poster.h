#pragma once
// A poster image sent along with a file that has no picture of its own (typically a video):
// its thumbnail, palette and dominant colour.
#include <optional>
#include <string_view>

#include "media/image_inspect.h"

namespace brevonix::vault {

// The poster text is base64, optionally behind a data-URL prefix. Nothing when it does not
// decode as base64 or as an image, or the thumbnail cannot be encoded; a fully transparent
// poster still gives its thumbnail, with an empty palette.
std::optional<media_multimodal::PaletteAndThumb> decode_poster_to_webp_and_palette(std::string_view poster);

}  // namespace brevonix::vault
