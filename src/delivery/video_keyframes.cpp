#include "delivery/video_keyframes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <system_error>

#include "common/child_process.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "media/media_probe.h"

namespace brevonix::share_ai {

namespace fs = std::filesystem;

namespace {

// The analysis decodes the whole video (at 4 frames a second, 160 pixels wide), so a long one
// takes a while; past this the run is killed and what it printed so far is used.
constexpr std::chrono::minutes kAnalysisTimeLimit{10};

// A segment whose strongest scene score reaches this is taken to hold a cut.
constexpr double kSceneCutScore = 0.12;

unsigned clamp_count(unsigned count) { return std::clamp(count, 1u, kMaxKeyframes); }

std::optional<double> parse_decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// ffprobe's idea of the duration in seconds; none when it cannot tell.
std::optional<double> probe_duration_s(const fs::path& ffprobe, const fs::path& video) {
    platform::ChildOptions options;
    options.time_limit = media_multimodal::kProbeTimeLimit;
    options.capture_stdout = true;
    try {
        const auto run = platform::run_child(ffprobe,
                                             {"-v", "error", "-show_entries", "format=duration", "-of",
                                              "default=noprint_wrappers=1:nokey=1", video.string()},
                                             options);
        return parse_decimal(text::trim(text::from_utf8_lossy(run.stdout_bytes)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<VideoSamplePoint> analyse(const fs::path& ffmpeg, const fs::path& video) {
    platform::ChildOptions options;
    options.time_limit = kAnalysisTimeLimit;
    options.capture_stdout = true;
    try {
        const auto run = platform::run_child(
            ffmpeg,
            {"-hide_banner", "-loglevel", "error", "-i", video.string(), "-vf",
             "fps=4,scale=160:-2,select='gte(scene,0)',signalstats,metadata=mode=print:file=-", "-an", "-f", "null",
             "-"},
            options);
        return parse_scene_signalstats_output(text::from_utf8_lossy(run.stdout_bytes));
    } catch (const std::exception&) {
        return {};
    }
}

bool grab_frame(const fs::path& ffmpeg, const fs::path& video, double time_s, const fs::path& target) {
    platform::ChildOptions options;
    options.time_limit = media_multimodal::kFrameGrabTimeLimit;
    options.inherit_output = true;
    try {
        const auto run = platform::run_child(
            ffmpeg,
            {"-y", "-hide_banner", "-loglevel", "error", "-ss", fmt::format("{:.3f}", time_s), "-i", video.string(),
             "-frames:v", "1", "-vf", "scale='min(1280,iw)':'min(1280,ih)':force_original_aspect_ratio=decrease",
             "-q:v", "3", target.string()},
            options);
        std::error_code ec;
        return run.succeeded() && fs::is_regular_file(target, ec);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string keyframe_file_name(unsigned number, double time_s) {
    const double ms = time_s * 1000.0;
    const auto whole = ms > 0 ? static_cast<std::uint64_t>(ms) : std::uint64_t{0};
    return fmt::format("frame_{:02}_{}ms.jpg", number, whole);
}

std::vector<fs::path> extract_video_keyframes(const fs::path& video, const fs::path& frames_dir,
                                              std::optional<std::uint64_t> duration_ms, unsigned count) {
    const auto ffmpeg = media_multimodal::find_media_binary("ffmpeg");
    if (!ffmpeg) throw AppError(errors::err_ffmpeg_missing());

    std::error_code ec;
    fs::create_directories(frames_dir, ec);
    if (ec) throw AppError(fmt::format("无法创建关键帧目录：{}", IoError::from_errno(ec.value()).what()));

    double duration_s = duration_ms ? static_cast<double>(*duration_ms) / 1000.0 : 0.0;
    if (duration_s <= 0.1) {
        if (const auto ffprobe = media_multimodal::find_media_binary("ffprobe"))
            if (const auto probed = probe_duration_s(*ffprobe, video); probed && *probed > 0.1) duration_s = *probed;
    }

    const std::vector<VideoSamplePoint> samples = analyse(*ffmpeg, video);
    const unsigned n = clamp_count(count);
    const double span = duration_s > 0.1 ? duration_s : 6.0;
    const std::vector<double> times = select_scene_keyframe_timestamps(samples, n, span);

    std::vector<fs::path> kept;
    unsigned number = 0;
    for (const double t : times) {
        ++number;
        const fs::path target = frames_dir / keyframe_file_name(number, t);
        if (grab_frame(*ffmpeg, video, t, target)) kept.push_back(target);
    }
    return kept;
}

std::vector<VideoSamplePoint> parse_scene_signalstats_output(std::string_view output) {
    std::vector<VideoSamplePoint> samples;
    std::optional<VideoSamplePoint> current;
    const auto value_after = [](std::string_view line, std::string_view prefix) -> std::optional<double> {
        if (!line.starts_with(prefix)) return std::nullopt;
        return parse_decimal(text::trim(line.substr(prefix.size())));
    };

    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);

        if (line.starts_with("frame:")) {
            if (const std::size_t at = line.find("pts_time:"); at != std::string_view::npos) {
                if (current) samples.push_back(*current);
                current.reset();
                std::string_view rest = text::trim_start(line.substr(at + 9));
                std::size_t token_end = 0;
                while (token_end < rest.size() && !text::is_ascii_whitespace(rest[token_end])) ++token_end;
                const std::string_view token = token_end == 0 ? std::string_view("0") : rest.substr(0, token_end);
                if (const auto time = parse_decimal(token)) current = VideoSamplePoint{*time, 0.0, 128.0};
                continue;
            }
        }
        if (!current) continue;
        if (const auto score = value_after(line, "lavfi.scene_score=")) {
            current->scene_score = *score;
        } else if (const auto luma = value_after(line, "lavfi.signalstats.YAVG=")) {
            current->yavg = *luma;
        }
    }
    if (current) samples.push_back(*current);
    return samples;
}

std::vector<double> select_scene_keyframe_timestamps(const std::vector<VideoSamplePoint>& samples, unsigned count,
                                                     double duration_s) {
    const unsigned n = clamp_count(count);
    const double d = std::max(duration_s, 0.5);
    std::vector<double> out;
    out.reserve(n);
    if (samples.empty()) {
        for (unsigned i = 0; i < n; ++i) out.push_back(d * (i + 0.5) / n);
        return out;
    }

    const double segment = d / n;
    const double latest = std::max(d - 0.05, 0.0);
    const double empty_cap = std::max(d - 0.1, 0.0);
    for (unsigned i = 0; i < n; ++i) {
        const double start = segment * i;
        const double end = segment * (i + 1);
        const double middle = (start + end) / 2;

        std::vector<const VideoSamplePoint*> window;
        for (const auto& s : samples)
            if (start <= s.time_s && s.time_s < end + 0.001) window.push_back(&s);
        if (window.empty()) {
            out.push_back(std::min(middle, empty_cap));
            continue;
        }

        const VideoSamplePoint* peak = window.front();
        for (const auto* s : window)
            if (s->scene_score >= peak->scene_score) peak = s;
        // Half a second after a cut the new shot has settled; the target stays inside the segment.
        const double target =
            peak->scene_score >= kSceneCutScore ? std::max(std::min(peak->time_s + 0.5, end - 0.05), start) : middle;

        const VideoSamplePoint* chosen = nullptr;
        for (const auto* s : window) {
            if (!(s->yavg > 16 && s->yavg < 240)) continue;
            if (!chosen || std::abs(s->time_s - target) < std::abs(chosen->time_s - target)) chosen = s;
        }
        if (!chosen) {
            // Every frame is nearly black or white: the least extreme one.
            for (const auto* s : window)
                if (!chosen || std::abs(s->yavg - 128) < std::abs(chosen->yavg - 128)) chosen = s;
        }
        out.push_back(std::min(std::max(chosen->time_s, 0.0), latest));
    }
    return out;
}

}  // namespace brevonix::share_ai
