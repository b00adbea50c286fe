#pragma once
// A video with a new sound track: the other file's first audio stream replaces the video's
// sound, or is mixed into it; the picture is copied, the sound encoded as AAC.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "editing/media_job_support.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::vault_editing {

// Arguments after the runner's own; `mix` applies only when the video has sound.
std::vector<std::string> replace_audio_args(const std::filesystem::path& video, const std::filesystem::path& audio,
                                            bool mix, const std::filesystem::path& output);

// Runs the job under the task id with the kind "replace_audio" and returns the MP4 in its work
// folder (made in `work_parent`, see MediaWorkDir).
RenderedFile render_replace_audio(const std::filesystem::path& ffmpeg, const std::filesystem::path& video,
                                  const std::filesystem::path& audio, bool mix, std::uint64_t duration_ms,
                                  const std::string& task_id, app::EventSink* sink,
                                  const std::filesystem::path& work_parent = {});

}  // namespace brevonix::vault_editing
