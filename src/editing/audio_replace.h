#pragma once
// A video with a new sound track: the other file's first audio stream replaces the video's
// sound, or is mixed into it; the sound is encoded as AAC into an MP4. The picture is copied
// unchanged where MP4 can hold its codec, and encoded as H.264 where it cannot (VP8 from WebM).
#include <cstdint>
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

// True when the MP4 writer takes a video stream of this (lower-case) codec as it is.
bool mp4_holds_video_codec(std::string_view codec);

// Arguments after the runner's own; `mix` applies only when the video has sound, `copy_video`
// only when mp4_holds_video_codec says the picture fits.
std::vector<std::string> replace_audio_args(const std::filesystem::path& video, const std::filesystem::path& audio,
                                            bool mix, bool copy_video, const std::filesystem::path& output);

// Runs the job under the task id with the kind "replace_audio" and returns the MP4 in its work
// folder (made in `work_parent`, see MediaWorkDir). A result without picture and sound, or
// whose length is not the picture's (the shorter one's when the sound is replaced), fails with
// check_edit_output's text.
RenderedFile render_replace_audio(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                                  const std::filesystem::path& audio, bool mix, bool copy_video,
                                  std::uint64_t duration_ms, const std::string& task_id, app::EventSink* sink,
                                  const std::filesystem::path& work_parent = {},
                                  const StreamProbe& probe = ffprobe_stream_probe());

}  // namespace brevonix::vault_editing
