#include "editing/media_concat.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "common/atomic_write.h"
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
using codec::json;

namespace {

std::optional<double> parse_number(std::string_view text) {
    const std::string copy(text::trim(text));
    if (copy.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::uint32_t> dimension(const json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 2, UINT32_MAX));
    }
    const auto n = v.get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 2, UINT32_MAX));
}

// Milliseconds as seconds with exactly three decimals.
std::string three_decimals(double seconds) { return fmt::format("{:.3f}", seconds); }

bool output_usable(const fs::path& path, std::uintmax_t more_than) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const auto size = fs::file_size(path, ec);
    return !ec && size > more_than;
}

}  // namespace

ProbedVideoSpec parse_video_probe_json(std::string_view json_text) {
    ProbedVideoSpec spec;
    const json doc = json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return spec;

    if (auto f = doc.find("format"); f != doc.end() && f->is_object()) {
        if (auto d = f->find("duration"); d != f->end() && d->is_string()) {
            if (auto secs = parse_number(d->get<std::string>()); secs && *secs > 0.05)
                spec.duration_ms = static_cast<std::uint64_t>(*secs * 1000.0);
        }
    }
    auto streams = doc.find("streams");
    if (streams == doc.end() || !streams->is_array()) return spec;
    for (const json& s : *streams) {
        if (!s.is_object()) continue;
        auto type = s.find("codec_type");
        if (type == s.end() || !type->is_string()) continue;
        const std::string kind = type->get<std::string>();
        if (kind == "audio") {
            spec.has_audio = true;
        } else if (kind == "video") {
            if (auto w = s.find("width"); w != s.end())
                if (auto v = dimension(*w)) spec.width = *v;
            if (auto h = s.find("height"); h != s.end())
                if (auto v = dimension(*h)) spec.height = *v;
            if (auto c = s.find("codec_name"); c != s.end() && c->is_string())
                spec.codec_name = text::to_lower(c->get<std::string>());
            if (auto r = s.find("r_frame_rate"); r != s.end() && r->is_string()) {
                const std::string rate = r->get<std::string>();
                const auto slash = rate.find('/');
                if (slash != std::string::npos) {
                    const auto num = parse_number(std::string_view(rate).substr(0, slash));
                    const auto den = parse_number(std::string_view(rate).substr(slash + 1));
                    if (num && den && *num > 0 && *den > 0)
                        spec.fps = static_cast<float>(std::clamp(*num / *den, 1.0, 120.0));
                }
            }
        }
    }
    return spec;
}

ProbedVideoSpec probe_video_stream_spec(const fs::path& file) {
    const auto ffprobe = media_multimodal::find_media_binary("ffprobe");
    if (!ffprobe) return {};
    platform::ChildOptions options;
    options.capture_stdout = true;
    options.time_limit = media_multimodal::kProbeTimeLimit;
    try {
        const auto run = platform::run_child(
            *ffprobe,
            {"-v", "error", "-protocol_whitelist", "file,pipe", "-show_entries",
             "stream=codec_type,codec_name,width,height,r_frame_rate:format=duration", "-of", "json", path_text(file)},
            options);
        if (run.timed_out) return {};
        return parse_video_probe_json(run.stdout_bytes);
    } catch (const std::exception&) {
        return {};
    }
}

std::string build_heterogeneous_concat_filter(const std::vector<ProbedVideoSpec>& specs) {
    const ProbedVideoSpec& first = specs.front();
    const std::uint32_t w = first.width / 2 * 2;
    const std::uint32_t h = first.height / 2 * 2;
    const long f = std::clamp(std::lround(static_cast<double>(first.fps)), 15L, 60L);
    const bool any_audio = std::any_of(specs.begin(), specs.end(), [](const auto& s) { return s.has_audio; });

    std::vector<std::string> parts;
    std::string pads;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        parts.push_back(fmt::format("[{}:v]scale={}:{}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/2:(oh-ih)/"
                                    "2:black,setsar=1,fps={},format=yuv420p[v{}]",
                                    i, w, h, w, h, f, i));
        if (!any_audio) {
            pads += fmt::format("[v{}]", i);
            continue;
        }
        if (specs[i].has_audio) {
            parts.push_back(fmt::format("[{}:a]aresample=48000,aformat=channel_layouts=stereo[a{}]", i, i));
        } else {
            const double secs = std::max(static_cast<double>(specs[i].duration_ms) / 1000.0, 0.2);
            parts.push_back(fmt::format("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:{}[a{}]",
                                        three_decimals(secs), i));
        }
        pads += fmt::format("[v{}][a{}]", i, i);
    }
    parts.push_back(any_audio ? fmt::format("{}concat=n={}:v=1:a=1[outv][outa]", pads, specs.size())
                              : fmt::format("{}concat=n={}:v=1:a=0[outv]", pads, specs.size()));
    return fmt::format("{}", fmt::join(parts, ";"));
}

std::string concat_list_text(const std::vector<fs::path>& clips) {
    std::string out;
    for (const fs::path& clip : clips) {
        std::string escaped;
        for (char c : path_text(clip)) {
            if (c == '\'') escaped += "'\\''";
            else escaped += c;
        }
        out += fmt::format("file '{}'\n", escaped);
    }
    return out;
}

bool clips_share_layout(const std::vector<ProbedVideoSpec>& specs) {
    const ProbedVideoSpec& first = specs.front();
    return std::all_of(specs.begin(), specs.end(), [&](const ProbedVideoSpec& s) {
        return s.width == first.width && s.height == first.height && s.codec_name == first.codec_name &&
               s.has_audio == first.has_audio && std::fabs(s.fps - first.fps) < 0.5f;
    });
}

ConcatRender render_concat(const fs::path& ffmpeg, const std::vector<fs::path>& clips,
                           const std::vector<ProbedVideoSpec>& specs, std::uint64_t total_ms,
                           const std::string& task_id, app::EventSink* sink, const fs::path& work_parent) {
    MediaWorkDir work("{}", work_parent);
    const fs::path output = work.path() / "concat.mp4";
    media_tasks::PartialFileGuard guard(output);

    bool lossless = false;
    if (clips_share_layout(specs)) {
        const fs::path list = work.path() / "concat_list.txt";
        media::write_atomic_impl(list, concat_list_text(clips), false);
        try {
            // The whitelist is inherited by the files the list names.
            media_tasks::run_ffmpeg_with_progress(
                ffmpeg,
                {"-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe", "-i", path_text(list), "-c", "copy",
                 "-movflags", "+faststart", path_text(output)},
                total_ms, task_id, kConcatKind, "正在无损极速拼接分镜视频…", sink);
            lossless = output_usable(output, 256);
        } catch (const std::exception& e) {
            // A user's cancel ends the job: it never turns into a second run under the same task.
            if (is_cancellation(e)) throw;
        }
    }
    if (!lossless) {
        std::vector<std::string> args;
        for (const fs::path& clip : clips) append_local_input(args, clip);
        args.insert(args.end(), {"-filter_complex", build_heterogeneous_concat_filter(specs), "-map", "[outv]"});
        if (std::any_of(specs.begin(), specs.end(), [](const auto& s) { return s.has_audio; }))
            args.insert(args.end(), {"-map", "[outa]", "-c:a", "aac", "-b:a", "192k"});
        args.insert(args.end(),
                    {"-c:v", "libx264", "-preset", "fast", "-crf", "20", "-movflags", "+faststart", path_text(output)});
        media_tasks::run_ffmpeg_with_progress(ffmpeg, args, total_ms, task_id, kConcatKind,
                                              "正在对齐分辨率与音轨并拼接成片…", sink);
    }
    RenderedFile rendered = finished_output(std::move(work), output, "读取拼接成片失败：{}");
    guard.keep();
    return ConcatRender{std::move(rendered), lossless};
}

}  // namespace brevonix::vault_editing
