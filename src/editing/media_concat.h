#pragma once
// Video facts of one clip as ffprobe tells them, and joining clips: losslessly with the concat
// demuxer when every clip shares one stream layout, else through a filter graph that brings
// each clip to the first one's size, rate, pixel format and sound.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editing/media_job_support.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::vault_editing {

struct ProbedVideoSpec {
    std::string codec_name = "h264";  // lower case
    std::uint64_t duration_ms = 5000;
    std::uint32_t width = 1280;  // at least 2
    std::uint32_t height = 720;  // at least 2
    float fps = 24;              // 1..120
    bool has_audio = false;
};

// Never fails: without ffprobe, or on output it cannot read, the defaults.
ProbedVideoSpec probe_video_stream_spec(const std::filesystem::path& file);
// The same from ffprobe's JSON text (streams codec_type, codec_name, width, height,
// r_frame_rate; format duration).
ProbedVideoSpec parse_video_probe_json(std::string_view json_text);

// The `-filter_complex` text for clips of any layout; `specs` holds at least one clip.
std::string build_heterogeneous_concat_filter(const std::vector<ProbedVideoSpec>& specs);

// The concat demuxer's list: "file '{}'" per clip, a single quote written as '\''.
std::string concat_list_text(const std::vector<std::filesystem::path>& clips);

// Every clip equals the first in size, codec and sound, with a frame rate less than 0.5 apart.
bool clips_share_layout(const std::vector<ProbedVideoSpec>& specs);

struct ConcatRender {
    RenderedFile output;
    bool lossless = false;
};

inline constexpr const char* kConcatKind = "concat";

// Joins the clips in order into one MP4 under the task id, trying the lossless join first
// when the clips share a layout. A cancel ends the job at once; any other failure of the
// lossless join falls through to the re-encode. Throws the runner's text, the work folder's
// or list file's system text, or "读取拼接成片失败：{}". The work folder is made in
// `work_parent` (see MediaWorkDir).
ConcatRender render_concat(const std::filesystem::path& ffmpeg, const std::vector<std::filesystem::path>& clips,
                           const std::vector<ProbedVideoSpec>& specs, std::uint64_t total_ms,
                           const std::string& task_id, app::EventSink* sink,
                           const std::filesystem::path& work_parent = {});

}  // namespace brevonix::vault_editing
