#pragma once
// libvips set-up and bounded decoding, shared by the media sources, the thumbnailer and the
// vision bridge. Internal: include it from sources only, never from a public header.
#include <vips/vips8>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::media {

// Outside images larger than this are refused before any pixel is decoded.
inline constexpr std::uint64_t kMaxDecodePixels = std::uint64_t{1} << 28;

// Starts libvips once per process with the loaders it marks untrusted blocked and the
// operation cache off (a cached buffer or file load could answer for changed bytes).
void ensure_vips();
// Lets the thumbnailer child, which runs in its own process under a deadline, read PDF pages.
void allow_pdf_loading();

enum class LoaderSet {
    kWebImages,  // PNG, JPEG, WebP and TIFF only
    kTrusted,    // every loader libvips does not mark untrusted
};

struct FitSize {
    int width = 1;
    int height = 1;
};
// Scales (w, h) by min(box / w, box / h), rounding halves away from zero, at least 1 a side.
FitSize fit_within(std::uint64_t width, std::uint64_t height, std::uint32_t box);

struct Thumbnail {
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
    vips::VImage image;  // in memory, 8-bit sRGB, 3 bands or 4 with alpha
};

enum class Enlarge { kYes, kNo };

// Decodes with shrink-on-load straight to the size that fits within box x box (smaller
// images are enlarged only with Enlarge::kYes). Stored orientation is not applied. Nothing
// when the loader is not in the set, the image is over the pixel cap or fails to decode.
std::optional<Thumbnail> thumbnail_from_buffer(std::string_view bytes, std::uint32_t box, LoaderSet loaders,
                                               Enlarge enlarge = Enlarge::kYes);
std::optional<Thumbnail> thumbnail_from_file(const std::filesystem::path& path, std::uint32_t box,
                                             LoaderSet loaders, Enlarge enlarge = Enlarge::kYes);

// The thumbnail that thumbnail_from_buffer makes of a picture's bytes, made from the picture
// already decoded (8-bit sRGB in memory or computed on demand). It is the same for bytes whose
// loader cannot shrink while decoding (PNG): a caller that encodes the picture as PNG need not
// decode it again. Nothing when the picture is empty or over the pixel cap.
std::optional<Thumbnail> thumbnail_from_image(const vips::VImage& image, std::uint32_t box,
                                              Enlarge enlarge = Enlarge::kYes);

enum class Orientation { kAsStored, kApplied };

// Full-size decode of a file's first image, bounded the same way, as 8-bit sRGB in memory.
std::optional<vips::VImage> decode_file(const std::filesystem::path& path, LoaderSet loaders,
                                        Orientation orientation = Orientation::kAsStored);

vips::VImage to_srgb8(vips::VImage image);

// Encoders; they throw vips::VError.
std::string encode_webp_lossless(const vips::VImage& image);
std::string encode_png(const vips::VImage& image);

}  // namespace brevonix::media
