#pragma once
// Re-encoding an image from its pixels alone, so that nothing of the stored file but the
// picture leaves with it: no EXIF, XMP, ICC profile or text chunks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::delivery {

struct CleanImage {
    std::string bytes;
    std::string_view ext;  // "png", "jpg" or "webp"
};

// `format` is "png", "jpg", "jpeg", "webp" or "original" in any letter case; anything else
// means PNG. `quality` is clamped to 10..100. A `max_edge` (0: none) shrinks larger pictures to
// fit a square of that side with Lanczos resampling. "original" without stripping and without
// resizing returns the bytes untouched. WebP goes through cwebp, then ffmpeg, then the built-in
// lossless encoder. Throws AppError: "Failed decoding source image: {}", "JPEG encode error: {}",
// "PNG encode error: {}", "WebP encode error: {}".
CleanImage encode_image_clean(std::string_view bytes, std::string_view format, std::uint8_t quality,
                              std::optional<std::uint32_t> max_edge, bool strip_metadata);

// The WebP without its EXIF, XMP and ICC chunks (the codec library writes a resolution EXIF
// chunk even when told to strip), its extended header's flags to match; anything that is not
// a well-formed WebP container comes back as it is.
std::string strip_webp_metadata_chunks(std::string webp);

// What cwebp is given for a (clamped) quality: "-quiet -q <q> -metadata icc|all <in> -o <out>".
std::vector<std::string> cwebp_arguments(std::uint8_t quality, bool strip_metadata, const std::filesystem::path& in,
                                         const std::filesystem::path& out);

// The first of the fixed locations that exists; PATH is not searched.
std::optional<std::filesystem::path> find_cwebp_binary();
std::optional<std::filesystem::path> find_ffmpeg_binary();

}  // namespace brevonix::delivery
