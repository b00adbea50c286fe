#include "ingest/poster.h"

#include "common/encoding.h"

namespace brevonix::vault {

std::optional<media_multimodal::PaletteAndThumb> decode_poster_to_webp_and_palette(std::string_view poster) {
    std::string bytes;
    try {
        bytes = encoding::decode_base64_content(poster);
    } catch (const encoding::DecodeError&) {
        return std::nullopt;
    }
    return media_multimodal::extract_palette_and_webp_from_image_bytes(bytes);
}

}  // namespace brevonix::vault
