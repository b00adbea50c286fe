#pragma once
// Index thumbnails: "{asset id}.webp" in the cache folder's "thumbs", a lossless WebP that
// fits within 560 x 560 pixels.
#include <filesystem>
#include <optional>
#include <string>

namespace brevonix::vault {

inline constexpr std::uint32_t kThumbnailBox = 560;

// "thumbs/{id}.webp", the thumbnail path the index stores (relative to the cache folder).
std::string thumb_rel_path_for(const std::string& asset_id);

// Decodes the image file (PNG, JPEG, WebP or TIFF, bounded), scales it to fit the box
// (smaller images are enlarged) and writes the thumbnail atomically (a cache file: not synced
// to disk, an empty one after a power failure counts as missing). False when the file
// cannot be decoded or the thumbnail cannot be written.
bool write_image_thumbnail(const std::filesystem::path& image_file, const std::filesystem::path& target) noexcept;

// The WebP thumbnail the presentation reader takes from a PPTX package (its own thumbnail
// or its first pictures); nothing when the file cannot be read or holds no usable picture.
std::optional<std::string> presentation_thumbnail_webp(const std::filesystem::path& pptx_file) noexcept;

}  // namespace brevonix::vault
