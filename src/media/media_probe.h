#pragma once
// Finding `ffmpeg` and `ffprobe`, and learning duration, size, codecs, frame rate and a
// poster frame of audio and video files through them. Nothing here fails: a missing tool or
// an unreadable file yields fewer facts.
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "models/multimodal_analysis.h"

namespace brevonix::media_multimodal {

// Media tools never hold a thread for ever: past these limits they are killed.
inline constexpr std::chrono::seconds kProbeTimeLimit{30};
inline constexpr std::chrono::seconds kFrameGrabTimeLimit{60};

// The fixed locations in order, then the absolute folders of PATH; something must exist
// at the path (it is not checked for being executable).
std::optional<std::filesystem::path> find_media_binary(std::string_view name);
std::optional<std::filesystem::path> find_media_binary_in(std::string_view name,
                                                          std::span<const std::string_view> fixed_folders,
                                                          const char* path_variable);

// "30000/1001" gives 29.97 (two decimals); a plain number is taken as written.
std::optional<float> parse_fps_ratio(std::string_view text);

// Writes the poster's WebP thumbnail to `thumbnail_output` (when given, for video only).
MultimodalAnalysis extract_video_or_audio_meta(const std::filesystem::path& media_file,
                                               const std::optional<std::filesystem::path>& thumbnail_output);

}  // namespace brevonix::media_multimodal
