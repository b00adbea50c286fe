#pragma once
// Finding `ffmpeg` and `ffprobe`, and learning duration, size, codecs, frame rate and a
// poster frame of audio and video files through them. Nothing here fails: a missing tool or
// an unreadable file yields fewer facts.
#include <chrono>
#include <cstdint>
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

// What an edit's output is checked against: how many streams of each kind the file holds
// (cover pictures are no video), how long it plays and the first picture stream's frame rate.
struct StreamSummary {
    std::uint32_t video_streams = 0;
    std::uint32_t audio_streams = 0;
    std::optional<std::uint64_t> duration_ms;  // the container's, else the longest stream's
    std::optional<float> video_fps;            // the average rate, as parse_fps_ratio reads it
};

// From ffprobe's JSON (streams with codec_type, avg_frame_rate, duration and disposition
// attached_pic; format duration). Nothing when the text is no JSON object.
std::optional<StreamSummary> parse_stream_summary_json(std::string_view json_text);
// Nothing without ffprobe, or when it fails, times out or cannot read the file.
std::optional<StreamSummary> probe_stream_summary(const std::filesystem::path& media_file);

// Writes the poster's WebP thumbnail to `thumbnail_output` (when given, for video only).
MultimodalAnalysis extract_video_or_audio_meta(const std::filesystem::path& media_file,
                                               const std::optional<std::filesystem::path>& thumbnail_output);

}  // namespace brevonix::media_multimodal
