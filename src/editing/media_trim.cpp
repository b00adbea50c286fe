#include "editing/media_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

#include "common/child_process.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_codec.h"
#include "common/text.h"
#include "editing/media_job_support.h"
#include "media/media_probe.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

namespace {

bool file_at_least(const fs::path& path, std::uintmax_t bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const auto size = fs::file_size(path, ec);
    return !ec && size >= bytes;
}

bool trim_output_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// How far a stream copy's time line may begin after the source's: the codec delay of MP3 or
// Opus (a few milliseconds) is no shift, a cut's start position is.
constexpr double kStartSlackSeconds = 0.05;

}  // namespace

std::optional<double> parse_start_time_json(std::string_view json_text) {
    const codec::json doc = codec::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_object()) return std::nullopt;
    const auto start = format->find("start_time");
    if (start == format->end() || !start->is_string()) return std::nullopt;
    const std::string text = start->get<std::string>();
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> probe_start_seconds(const fs::path& file) {
    const auto ffprobe = media_multimodal::find_media_binary("ffprobe");
    if (!ffprobe) return std::nullopt;
    platform::ChildOptions options;
    options.capture_stdout = true;
    options.time_limit = media_multimodal::kProbeTimeLimit;
    try {
        const auto run = platform::run_child(*ffprobe,
                                             {"-v", "error", "-protocol_whitelist", "file,pipe", "-show_entries",
                                              "format=start_time", "-of", "json", path_text(file)},
                                             options);
        if (run.timed_out) return std::nullopt;
        return parse_start_time_json(run.stdout_bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool copy_starts_with_source(const fs::path& source, const fs::path& copy) {
    const auto copied = probe_start_seconds(copy);
    if (!copied) return true;
    // MPEG-TS and the like begin their own time line above 0; a cut may begin where they do.
    const double origin = std::max(0.0, probe_start_seconds(source).value_or(0.0));
    return *copied <= origin + kStartSlackSeconds;
}

TrimJob trim_job_for(std::string_view action) {
    if (action == "gif") return TrimJob::Gif;
    if (action == "extract_audio") return TrimJob::ExtractAudio;
    return TrimJob::Trim;
}

void check_trim_span(std::uint64_t start_ms, std::uint64_t end_ms) {
    if (start_ms > UINT64_MAX - 50 || end_ms <= start_ms + 50)
        throw AppError("裁切区间无效：结束时间必须大于开始时间至少 0.05 秒");
}

std::string trim_extension(const fs::path& source, std::string_view media_type) {
    const std::string ext = source.extension().string();
    if (ext.size() > 1 && text::is_valid_utf8(ext)) return text::to_lower(std::string_view(ext).substr(1));
    return media_type == "audio" ? "mp3" : "mp4";
}

std::string trim_stem(const std::optional<std::string>& file_name, const std::optional<std::string>& title) {
    if (file_name) {
        const auto dot = file_name->rfind('.');
        if (dot != std::string::npos) return file_name->substr(0, dot);
    }
    return title.value_or("clip");
}

std::string trim_mime_type(std::string_view ext, std::string_view media_type) {
    if (ext == "mov") return "video/quicktime";
    if (ext == "wav") return "audio/wav";
    if (ext == "m4a") return "audio/mp4";
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "ogg") return "audio/ogg";
    if (ext == "webm") return "video/webm";
    return media_type == "audio" ? "audio/mpeg" : "video/mp4";
}

std::vector<std::string> trim_job_args(TrimJob job, bool reencode, std::uint64_t start_ms, std::uint64_t end_ms,
                                       const fs::path& source, const fs::path& output) {
    std::vector<std::string> args = {"-ss", shortest_seconds(start_ms), "-t", shortest_seconds(end_ms - start_ms)};
    append_local_input(args, source);
    switch (job) {
    case TrimJob::Trim:
        // Sound packets before the cut are dropped: every one of them decodes on its own, and
        // in containers without edit lists (Ogg) they would stay in the cut, shifting its start
        // back by up to a page. Pictures keep the key frame before the cut, which they need.
        if (!reencode)
            args.insert(args.end(), {"-c", "copy", "-copypriorss:a", "0", "-avoid_negative_ts", "make_zero"});
        break;
    case TrimJob::ExtractAudio:
        args.insert(args.end(), {"-vn", "-c:a", "aac", "-b:a", "192k"});
        break;
    case TrimJob::Gif:
        args.insert(args.end(), {"-vf", kGifFilter, "-loop", "0"});
        break;
    }
    args.push_back(path_text(output));
    return args;
}

TrimExpectation expected_trim(TrimJob job, const media_multimodal::StreamSummary& source, std::uint64_t start_ms,
                              std::uint64_t end_ms) {
    std::uint64_t end = end_ms;
    if (source.duration_ms) {
        // A span that begins at the end leaves a container without packets: refused before any run.
        if (start_ms + 50 >= *source.duration_ms)
            throw AppError(fmt::format("裁切区间超出媒体时长（起点 {} 秒，媒体共 {} 秒），未改动任何文件", shortest_seconds(start_ms),
                                       shortest_seconds(*source.duration_ms)));
        end = std::min(end, *source.duration_ms);
    }
    TrimExpectation out;
    out.end_ms = end;
    out.want.duration_ms = end - start_ms;
    switch (job) {
    case TrimJob::Trim:
        out.want.video = source.video_streams > 0;
        out.want.audio = source.audio_streams > 0;
        break;
    case TrimJob::ExtractAudio:
        if (source.audio_streams == 0) throw AppError("源视频可能不包含音轨，提取音频失败");
        out.want.audio = true;
        break;
    case TrimJob::Gif:
        if (source.video_streams == 0) throw AppError("源文件不含视频画面，无法导出 GIF 动图");
        out.want.video = true;
        break;
    }
    return out;
}

RenderedFile render_trim(const fs::path& ffmpeg, TrimJob job, const fs::path& source, std::string_view extension,
                         std::uint64_t start_ms, std::uint64_t end_ms, const std::string& task_id,
                         app::EventSink* sink, const fs::path& work_parent, const StreamProbe& probe) {
    const TrimExpectation expected = expected_trim(job, require_source_streams(probe, source), start_ms, end_ms);
    MediaWorkDir work("无法创建临时目录: {}", work_parent);
    const fs::path output = work.path() / (job == TrimJob::Gif            ? std::string("clip.gif")
                                           : job == TrimJob::ExtractAudio ? std::string("audio.m4a")
                                                                          : fmt::format("trimmed.{}", extension));
    media_tasks::PartialFileGuard guard(output);
    const std::uint64_t total = expected.end_ms - start_ms;
    const auto run = [&](const char* kind, const char* label, bool reencode) {
        media_tasks::run_ffmpeg_with_progress(
            ffmpeg, trim_job_args(job, reencode, start_ms, expected.end_ms, source, output), total, task_id, kind,
            label, sink);
    };

    switch (job) {
    case TrimJob::Gif:
        run("gif", "正在导出高清循环 GIF…", false);
        if (!trim_output_exists(output)) throw AppError("ffmpeg 合成动图 GIF 失败，请检查源视频编码");
        check_edit_output(probe, output, expected.want, "GIF 动图");
        break;
    case TrimJob::ExtractAudio:
        run("extract_audio", "正在抽离音频轨道…", false);
        if (!trim_output_exists(output)) throw AppError("源视频可能不包含音轨，提取音频失败");
        check_edit_output(probe, output, expected.want, "抽离的音轨");
        break;
    case TrimJob::Trim: {
        bool copied = false;
        try {
            run("trim", "正在无损裁切片段…", false);
            // A copy that keeps the source's positions (FLAC frames carry their sample numbers)
            // would start at the cut time instead of 0, and one that starts at a key frame far
            // before the cut runs longer than asked: either is made again by decoding.
            copied = file_at_least(output, kMinStreamCopyBytes) && copy_starts_with_source(source, output) &&
                     !output_fault(probe(output), expected.want);
        } catch (const std::exception& e) {
            // The user stopped the job: no re-encode starts under the task they cancelled.
            if (is_cancellation(e)) throw;
        }
        if (!copied) {
            run("trim", "正在精准重编码裁切片段…", true);
            if (!trim_output_exists(output)) throw AppError("ffmpeg 裁切媒体片段失败");
            check_edit_output(probe, output, expected.want, "裁切结果");
        }
        break;
    }
    }
    RenderedFile rendered = finished_output(std::move(work), output, "无法读取裁切输出文件: {}");
    guard.keep();
    return rendered;
}

}  // namespace brevonix::vault_editing
