/*
 * Chooses between copying streams and re-encoding for a target container, builds the ffmpeg
 * arguments, then runs and checks the job. The codec and extension test stands apart from the
 * render: the caller passes its answer in as a flag, and the render does not repeat the test. The
 * render builds the plan first, probes the source next, runs ffmpeg into a work folder, compares
 * the result with the source's facts, and hands folder and file on together.
 */
#include "editing/media_convert.h"

#include <fmt/format.h>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "editing/media_job_support.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

bool can_remux_container(std::string_view source_extension, std::string_view video_codec, std::string_view target) {
    // Extensions are compared without a leading dot, in any case. A container into itself, such as
    // mp4 to mp4, gives false.
    const std::string ext = text::to_lower(source_extension);
    const std::string codec = text::to_lower(video_codec);
    const std::string to = text::to_lower(target);
    const auto one_of = [](const std::string& v, std::initializer_list<std::string_view> set) {
        for (auto s : set)
            if (v == s) return true;
        return false;
    };
    const bool avc = one_of(codec, {"h264", "hevc"});
    if (to == "mp4") return one_of(ext, {"mov", "mkv", "m4v"}) && avc;
    if (to == "mov") return one_of(ext, {"mp4", "m4v"}) && avc;
    if (to == "webm") return ext == "mkv" && one_of(codec, {"vp8", "vp9", "av1"});
    return false;
}

ConvertPlan convert_plan(std::string_view target, bool remux, const fs::path& source, const fs::path& output) {
    ConvertPlan plan;
    // The input comes before the codec options because ffmpeg applies options to the next file
    // named; those in `tail` must therefore precede the output path.
    append_local_input(plan.args, source);
    std::vector<std::string> tail;
    if (target == "mp4") {
        plan.mime_type = "video/mp4";
        tail = remux ? std::vector<std::string>{"-c", "copy", "-movflags", "+faststart"}
                     : std::vector<std::string>{"-c:v", "libx264", "-preset", "fast", "-crf", "21", "-c:a",
                                                          "aac", "-movflags", "+faststart"};
    } else if (target == "mov") {
        plan.mime_type = "video/quicktime";
        tail = remux ? std::vector<std::string>{"-c", "copy"}
                     : std::vector<std::string>{"-c:v", "libx264", "-crf", "19", "-c:a", "aac"};
    } else if (target == "webm") {
        plan.mime_type = "video/webm";
        // With libvpx-vp9, `-b:v 0` makes `-crf` the sole quality control; without it the bitrate
        // would act as a cap.
        tail = remux ? std::vector<std::string>{"-c", "copy"}
                     : std::vector<std::string>{"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-c:a",
                                                          "libopus"};
    } else if (target == "mp3") {
        plan.mime_type = "audio/mpeg";
        // The three audio targets ignore `remux` and always encode; `-vn` keeps pictures, cover
        // art included, out of the result.
        tail = {"-vn", "-c:a", "libmp3lame", "-q:a", "2"};
    } else if (target == "wav") {
        plan.mime_type = "audio/wav";
        tail = {"-vn", "-c:a", "pcm_s16le"};
    } else if (target == "m4a") {
        plan.mime_type = "audio/mp4";
        tail = {"-vn", "-c:a", "aac", "-b:a", "192k"};
    } else {
        throw AppError(fmt::format("不支持的目标格式：{}", target));
    }
    // Derived from the MIME type, so m4a ("audio/mp4") counts as audio while mp4 ("video/mp4")
    // counts as video.
    plan.media_type = plan.mime_type.starts_with("audio/") ? "audio" : "video";
    plan.args.insert(plan.args.end(), tail.begin(), tail.end());
    plan.args.push_back(path_text(output));
    return plan;
}

RenderedFile render_convert(const fs::path& ffmpeg, std::string_view target, bool remux, const fs::path& source,
                            std::uint64_t duration_ms, const std::string& task_id, app::EventSink* sink,
                            const fs::path& work_parent, const StreamProbe& probe) {
    MediaWorkDir work("{}", work_parent);
    // The plan names no output format, so ffmpeg picks the container from this extension.
    const fs::path output = work.path() / fmt::format("converted.{}", target);
    media_tasks::PartialFileGuard guard(output);
    // An unknown target throws here, before the source is probed or ffmpeg starts.
    const ConvertPlan plan = convert_plan(target, remux, source, output);
    const auto facts = require_source_streams(probe, source);
    OutputExpectation want;
    want.duration_ms = facts.duration_ms;
    want.audio = facts.audio_streams > 0;
    if (plan.media_type == "audio") {
        // Refused before the run, since an audio target drops the pictures and would have nothing
        // left to write.
        if (!want.audio) throw AppError(fmt::format("源文件不含音轨，无法转为 {}", text::to_upper(target)));
    } else {
        want.video = facts.video_streams > 0;
    }
    media_tasks::run_ffmpeg_with_progress(ffmpeg, plan.args, duration_ms, task_id, "convert",
                                          remux ? "正在无损极速封装…" : "正在智能转码导出…", sink);
    check_edit_output(probe, output, want, "转换结果");
    // `work` is moved into the result, so the folder outlives this function; `keep()` follows only
    // once the output has passed both checks.
    RenderedFile rendered = finished_output(std::move(work), output, "{}");
    guard.keep();
    return rendered;
}

}  // namespace brevonix::vault_editing
