/*
 * Settles an image's format, gathers its size, palette and thumbnail, and fills the record of what
 * is to be stored. Detection runs first, because the format decides both whether facts handed in
 * by the caller can replace a decode and whether provenance chunks are added. Palette and
 * thumbnail come from the same shrunken picture, made from the bytes as they arrived. The stored
 * hash comes last, since it must describe the final bytes.
 */
#include "media/image_inspect.h"

#include "common/atomic_write.h"
#include "media/image_palette.h"
#include "media/vips_support.h"

namespace brevonix::media {

namespace {

DetectedImageFormat triple(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg: return {"image/jpeg", "jpg", format};
        case ImageFormat::WebP: return {"image/webp", "webp", format};
        case ImageFormat::Png: break;
    }
    return {"image/png", "png", ImageFormat::Png};
}

// An empty thumbnail, as after a failed decode, gives facts with every field absent rather than an
// error.
ImageFacts facts_of(std::optional<Thumbnail> thumb) {
    ImageFacts out;
    if (!thumb) return out;
    out.width = thumb->source_width;
    out.height = thumb->source_height;
    out.palette = palette_of(thumb->image, thumb->source_width, thumb->source_height);
    if (!out.palette.empty()) out.dominant_hex = out.palette.front();
    try {
        out.thumb_webp = encode_webp_lossless(thumb->image);
    } catch (const vips::VError&) {
        // A failed encode costs only the thumbnail: size and palette are already set and stay. The
        // libvips error buffer is cleared so this text does not turn up in a later, unrelated
        // error.
        vips_error_clear();
    }
    return out;
}

}  // namespace

ImageFacts image_facts_of_pixels(const vips::VImage& image) { return facts_of(thumbnail_from_image(image, kThumbnailBox)); }

DetectedImageFormat detect_format(std::string_view bytes, const std::optional<std::string>& declared_mime) {
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return triple(ImageFormat::Png);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xff\xd8\xff") return triple(ImageFormat::Jpeg);
    // Bytes 4 to 7 hold the RIFF length, which varies from file to file, so they are skipped.
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
        return triple(ImageFormat::WebP);
    // The declared type counts only once no signature has matched: PNG bytes declared as
    // image/webp have already been answered as PNG.
    if (declared_mime == "image/jpg" || declared_mime == "image/jpeg") return triple(ImageFormat::Jpeg);
    if (declared_mime == "image/webp") return triple(ImageFormat::WebP);
    return triple(ImageFormat::Png);
}

PreparedImage inspect_and_prepare_image(std::string_view bytes, const std::optional<std::string>& declared_mime,
                                        const PngItxtMeta& provenance, std::optional<std::string> input_sha256,
                                        const ImageFacts* known) {
    PreparedImage out;
    // A hash from the caller is taken as it stands, not compared with the bytes.
    out.sha256_input = input_sha256 ? std::move(*input_sha256) : compute_sha256_hex(bytes);
    DetectedImageFormat detected = detect_format(bytes, declared_mime);
    out.mime = std::move(detected.mime);
    out.ext = std::move(detected.ext);

    // Facts are taken only for PNG bytes, the one format whose decoding gives them unchanged.
    ImageFacts facts = known && detected.format == ImageFormat::Png ? *known : facts_of(thumbnail_from_buffer(bytes, kThumbnailBox, LoaderSet::kWebImages));
    out.width = facts.width;
    out.height = facts.height;
    out.palette = std::move(facts.palette);
    out.dominant_hex = std::move(facts.dominant_hex);
    out.thumb_webp = std::move(facts.thumb_webp);

    // PNG is also the fallback, so bytes with no known signature and no JPEG or WebP declaration
    // take this branch too.
    if (detected.format == ImageFormat::Png) {
        out.bytes_to_store = inject_png_itxt_chunks(bytes, provenance);
    } else {
        out.bytes_to_store = std::string(bytes);
    }
    out.sha256_stored = out.bytes_to_store == bytes ? out.sha256_input : compute_sha256_hex(out.bytes_to_store);
    return out;
}

}  // namespace brevonix::media

namespace brevonix::media_multimodal {

std::optional<PaletteAndThumb> extract_palette_and_webp_from_image_bytes(std::string_view bytes) {
    using namespace media;
    auto thumb = thumbnail_from_buffer(bytes, kThumbnailBox, LoaderSet::kWebImages);
    if (!thumb) return std::nullopt;
    PaletteAndThumb out;
    out.palette = palette_of(thumb->image, thumb->source_width, thumb->source_height);
    if (!out.palette.empty()) out.dominant_hex = out.palette.front();
    try {
        out.thumb_webp = encode_webp_lossless(thumb->image);
    } catch (const vips::VError&) {
        // The thumbnail is not optional in this result, so a failed encode drops the palette as
        // well, unlike in facts_of.
        vips_error_clear();
        return std::nullopt;
    }
    return out;
}

}  // namespace brevonix::media_multimodal
