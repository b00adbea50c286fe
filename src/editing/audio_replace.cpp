/*
 * Builds and runs the ffmpeg job that gives a video a new sound track, then checks the result
 * before handing it over. replace_audio_args fixes the input order, video as 0 and sound as 1,
 * which its stream maps rely on. render_replace_audio works in a folder of its own, derives the
 * expected length from probes of the inputs, and returns the file only after the run and the check
 * have both passed.
 */
#include "editing/audio_replace.h"

#include <algorithm>

#include "common/errors.h"
#include "common/file_io.h"
#include "editing/media_job_support.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

bool mp4_holds_video_codec(std::string_view codec) {
    // What the MP4 writer can carry unchanged; VP8 and Theora (WebM, Ogg) among others cannot.
    static constexpr std::string_view kHeld[] = {"h264", "hevc", "av1", "vp9", "mpeg4", "mpeg2video", "mpeg1video",
                                                 "mjpeg"};
    for (std::string_view held : kHeld)
        if (codec == held) return true;
    return false;
}

// A pure builder for the argument list. The output path has to stay last, since ffmpeg applies the
// options before it to that output.
std::vector<std::string> replace_audio_args(const fs::path& video, const fs::path& audio, bool mix,
                                            bool copy_video, const fs::path& output) {
    std::vector<std::string> args;
    append_local_input(args, video);
    append_local_input(args, audio);
    // The mix takes the video's own sound as first input, and duration=first makes the mixed track
    // as long as that one. It needs a sound stream in input 0; the replacing branch does not.
    if (mix)
        args.insert(args.end(), {"-filter_complex", "[0:a][1:a]amix=inputs=2:duration=first:dropout_transition=2[aout]",
                                 "-map", "0:v:0", "-map", "[aout]"});
    else
        args.insert(args.end(), {"-map", "0:v:0", "-map", "1:a:0"});
    if (copy_video)
        args.insert(args.end(), {"-c:v", "copy"});
    else
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "fast", "-crf", "21"});
    args.insert(args.end(),
                {"-c:a", "aac", "-b:a", "192k", "-shortest", "-movflags", "+faststart", path_text(output)});
    return args;
}

RenderedFile render_replace_audio(const fs::path& ffmpeg, const fs::path& video, const fs::path& audio, bool mix,
                                  bool copy_video, std::uint64_t duration_ms, const std::string& task_id, app::EventSink* sink,
                                  const fs::path& work_parent, const StreamProbe& probe) {
    MediaWorkDir work("{}", work_parent);
    const fs::path output = work.path() / "voiced.mp4";
    media_tasks::PartialFileGuard guard(output);
    // The result runs as long as the picture, or as the shorter of picture and new sound when
    // the sound is replaced (the mix keeps the picture's length).
    OutputExpectation want{.video = true, .audio = true};
    // Without a known picture length no length is expected at all. With a 10 s picture and 8 s of
    // new sound, a replacement must run 8 s and a mix 10 s.
    if (const auto picture = probe(video); picture && picture->duration_ms) {
        want.duration_ms = picture->duration_ms;
        if (const auto sound = probe(audio); !mix && sound && sound->duration_ms)
            want.duration_ms = std::min(*want.duration_ms, *sound->duration_ms);
    }
    media_tasks::run_ffmpeg_with_progress(ffmpeg, replace_audio_args(video, audio, mix, copy_video, output), duration_ms, task_id,
                                          "replace_audio", "正在合成视频新音轨…", sink);
    check_edit_output(probe, output, want, "换配音结果");
    // An exception from the run or the check leaves before keep(), so the guard is released only
    // for a finished file.
    RenderedFile rendered = finished_output(std::move(work), output, "{}");
    guard.keep();
    return rendered;
}

}  // namespace brevonix::vault_editing
