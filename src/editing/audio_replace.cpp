#include "editing/audio_replace.h"

#include "common/errors.h"
#include "common/file_io.h"
#include "editing/media_job_support.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

std::vector<std::string> replace_audio_args(const fs::path& video, const fs::path& audio, bool mix,
                                            const fs::path& output) {
    std::vector<std::string> args;
    append_local_input(args, video);
    append_local_input(args, audio);
    if (mix)
        args.insert(args.end(), {"-filter_complex", "[0:a][1:a]amix=inputs=2:duration=first:dropout_transition=2[aout]",
                                 "-map", "0:v:0", "-map", "[aout]"});
    else
        args.insert(args.end(), {"-map", "0:v:0", "-map", "1:a:0"});
    args.insert(args.end(),
                {"-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", "-movflags", "+faststart", path_text(output)});
    return args;
}

RenderedFile render_replace_audio(const fs::path& ffmpeg, const fs::path& video, const fs::path& audio, bool mix,
                                  std::uint64_t duration_ms, const std::string& task_id, app::EventSink* sink,
                                  const fs::path& work_parent) {
    MediaWorkDir work("{}", work_parent);
    const fs::path output = work.path() / "voiced.mp4";
    media_tasks::PartialFileGuard guard(output);
    media_tasks::run_ffmpeg_with_progress(ffmpeg, replace_audio_args(video, audio, mix, output), duration_ms, task_id,
                                          "replace_audio", "正在合成视频新音轨…", sink);
    RenderedFile rendered = finished_output(std::move(work), output, "{}");
    guard.keep();
    return rendered;
}

}  // namespace brevonix::vault_editing
