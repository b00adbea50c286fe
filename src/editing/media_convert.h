#pragma once
// Converting a video or audio file to MP4, MOV or WebM video or MP3, WAV or M4A audio: a
// stream copy into the new container where the video stream fits it, else a re-encode with
// fixed settings per target.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editing/media_job_support.h"
#include "editing/output_check.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::vault_editing {

// True only where the video stream can be carried over unchanged: H.264 or HEVC from MOV, MKV
// or M4V into MP4, from MP4 or M4V into MOV; VP8, VP9 or AV1 from MKV into WebM.
bool can_remux_container(std::string_view source_extension, std::string_view video_codec, std::string_view target);

struct ConvertPlan {
    std::vector<std::string> args;  // after the runner's own
    std::string mime_type;
    std::string media_type;
};

// The arguments and result type for a trimmed, lower-case target; throws
// "不支持的目标格式：{}" for a target outside the six.
ConvertPlan convert_plan(std::string_view target, bool remux, const std::filesystem::path& source,
                         const std::filesystem::path& output);

// Runs the conversion under the task id with the kind "convert" in a work folder of its own
// (made in `work_parent`, see MediaWorkDir) and returns the output there. No second attempt: a
// remux that ffmpeg refuses fails, and so does a result that does not keep the source's
// streams (the sound alone for an audio target) and length (check_edit_output's text).
RenderedFile render_convert(const std::filesystem::path& ffmpeg, std::string_view target, bool remux,
                            const std::filesystem::path& source, std::uint64_t duration_ms, const std::string& task_id,
                            app::EventSink* sink, const std::filesystem::path& work_parent = {},
                            const StreamProbe& probe = ffprobe_stream_probe());

}  // namespace brevonix::vault_editing
