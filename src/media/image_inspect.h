#pragma once
// Image inspection at ingest: hashes, pixel size, a five-colour palette, the dominant colour
// and a 560-pixel lossless WebP thumbnail; PNG files also get their provenance chunks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/png_text_chunks.h"

namespace vips {
class VImage;
}

namespace brevonix::media {

enum class ImageFormat { Png, Jpeg, WebP };

struct DetectedImageFormat {
    std::string mime;
    std::string ext;
    ImageFormat format = ImageFormat::Png;
};

struct PreparedImage {
    std::string sha256_input;
    std::string sha256_stored;
    std::string mime;
    std::vector<std::string> palette;
    std::string bytes_to_store;
    std::optional<std::string> dominant_hex;
    std::optional<std::string> thumb_webp;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::string ext;
};

// What inspection learns from decoding a picture: its size, palette, dominant colour and
// thumbnail (each absent as inspection leaves it absent).
struct ImageFacts {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::vector<std::string> palette;
    std::optional<std::string> dominant_hex;
    std::optional<std::string> thumb_webp;
};

// The facts of a picture held decoded (8-bit sRGB, in memory or computed on demand) that is
// stored as PNG bytes of exactly these pixels: the same facts inspection reads from the bytes,
// without decoding them again.
ImageFacts image_facts_of_pixels(const vips::VImage& image);

// By signature, else by the declared MIME type (exact match), else PNG.
DetectedImageFormat detect_format(std::string_view bytes, const std::optional<std::string>& declared_mime);

// Never fails: undecodable images are hashed and stored without size, palette or thumbnail.
// A caller that already hashed the bytes passes that hash, so they are not read twice; one
// that made PNG bytes from pixels it holds passes their facts (image_facts_of_pixels), so the
// bytes are not decoded (facts given for other formats are ignored).
PreparedImage inspect_and_prepare_image(std::string_view bytes, const std::optional<std::string>& declared_mime,
                                        const PngItxtMeta& provenance,
                                        std::optional<std::string> input_sha256 = std::nullopt,
                                        const ImageFacts* known = nullptr);

}  // namespace brevonix::media

namespace brevonix::media_multimodal {

struct PaletteAndThumb {
    std::vector<std::string> palette;
    std::optional<std::string> dominant_hex;
    std::string thumb_webp;
};

// Nothing when the bytes do not decode (PNG, JPEG, WebP, TIFF by content) or the thumbnail
// cannot be encoded.
std::optional<PaletteAndThumb> extract_palette_and_webp_from_image_bytes(std::string_view bytes);

}  // namespace brevonix::media_multimodal
