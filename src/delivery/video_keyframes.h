#pragma once
// Keyframes of a video for the share-to-AI pack: the video is analysed once with ffmpeg at
// low resolution (scene-change score and mean luma of 4 frames a second), one moment is
// chosen per equal time segment (just after a scene cut when there is one, avoiding nearly
// black or white frames) and each moment is written as a JPEG file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::share_ai {

inline constexpr unsigned kMaxKeyframes = 20;

// One analysed frame.
struct VideoSamplePoint {
    double time_s = 0;        // presentation time in seconds
    double scene_score = 0;   // 0 when the frame reports none
    double yavg = 128;        // mean luma, 0..255; 128 when the frame reports none

    bool operator==(const VideoSamplePoint&) const = default;
};

// "frame_03_12500ms.jpg": the number from 1 (at least two digits), the time in whole ms.
std::string keyframe_file_name(unsigned number, double time_s);

// Writes up to `count` (clamped to 1..20) keyframes of `video` into `frames_dir` (created with
// its parents) and returns the files written, in time order; a frame that fails is left out,
// leaving a gap in the numbering. `duration_ms` absent or too short lets ffprobe tell it.
// Throws AppError: the structured "FFMPEG_MISSING" error, "无法创建关键帧目录：{}".
std::vector<std::filesystem::path> extract_video_keyframes(const std::filesystem::path& video,
                                                           const std::filesystem::path& frames_dir,
                                                           std::optional<std::uint64_t> duration_ms,
                                                           unsigned count);

// The samples of the analysis run's metadata print ("frame:… pts_time:…" lines, each followed
// by its "lavfi.scene_score=" and "lavfi.signalstats.YAVG=" lines).
std::vector<VideoSamplePoint> parse_scene_signalstats_output(std::string_view output);

// Exactly `count` (clamped to 1..20) timestamps in seconds, one per equal segment of
// `duration_s` (at least 0.5 s), in segment order.
std::vector<double> select_scene_keyframe_timestamps(const std::vector<VideoSamplePoint>& samples, unsigned count,
                                                     double duration_s);

}  // namespace brevonix::share_ai
