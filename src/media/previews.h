#pragma once
// Substitute media for what the web view cannot show: video poster frames, browser-playable
// video copies, PNG previews of professional image formats, and thumbnails of documents at
// ingest. Each result lives in a cache file chosen by the caller and is reused from there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::media_multimodal {

// The thumbnailer child is checked every 40 ms and killed past these deadlines.
inline constexpr std::chrono::milliseconds kQuickLookDeadline{8000};
inline constexpr std::chrono::milliseconds kIngestQuickLookDeadline{2500};
// A transcode that runs longer than this is stopped and reported as failed.
inline constexpr std::chrono::hours kTranscodeTimeLimit{1};

// PNG bytes of a frame at most `width` (clamped to 240..1920) pixels wide. Throws AppError.
std::string render_video_poster_png(const std::filesystem::path& video, const std::filesystem::path& cache_png,
                                    std::uint32_t width);

// An H.264/AAC copy of the video at `target`, at most 1920 pixels wide. Throws AppError.
std::filesystem::path ensure_compat_video_preview_mp4(const std::filesystem::path& source,
                                                      const std::filesystem::path& target);

// PNG bytes of the image fitted within size x size (clamped to 256..4096). Throws AppError.
std::string render_pro_image_preview_png(const std::filesystem::path& image, const std::filesystem::path& cache_png,
                                         std::uint32_t size);

struct ThumbnailColours {
    std::vector<std::string> palette;
    std::optional<std::string> dominant_hex;
};

// Writes a WebP thumbnail of a document to `thumbnail_output` through the thumbnailer child
// and returns its colours; nothing when no thumbnail could be made within 2.5 seconds.
std::optional<ThumbnailColours> try_qlmanage_thumbnail(const std::filesystem::path& file,
                                                       const std::filesystem::path& thumbnail_output);

}  // namespace brevonix::media_multimodal
