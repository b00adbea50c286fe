#include "media_tasks/progress_runner.h"

#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <future>
#include <limits>
#include <thread>

#include "common/errors.h"
#include "common/text.h"
#include "core/core_services.h"
#include "media_tasks/task_registry.h"

namespace brevonix::media_tasks {

using text::from_utf8_lossy;
using text::is_valid_utf8;
using text::take_chars;
using text::trim;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOutTimePrefix = "out_time_us=";
constexpr auto kEmitInterval = std::chrono::milliseconds(180);

std::optional<double> parse_double(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

void emit_task_progress(app::EventSink* sink, const MediaTaskProgressEvent& event) {
    if (!sink) return;
    try {
        sink->emit(kMediaTaskProgressEvent, codec::to_value(event));
    } catch (...) {
        // The job goes on whether or not the interface heard of it.
    }
}

std::vector<std::string> ffmpeg_progress_args(const std::vector<std::string>& job_args) {
    std::vector<std::string> args = {"-y", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1"};
    args.insert(args.end(), job_args.begin(), job_args.end());
    return args;
}

std::string error_head(std::string_view stderr_text, std::size_t max_chars) {
    return std::string(take_chars(trim(stderr_text), max_chars));
}

void run_ffmpeg_with_progress(const std::filesystem::path& ffmpeg, const std::vector<std::string>& job_args,
                              std::optional<std::uint64_t> duration_ms, const std::string& task_id,
                              const std::string& kind, const std::string& stage_label, app::EventSink* sink) {
    const auto event = [&](std::string status, float percent, std::string label, std::optional<std::string> detail,
                           std::optional<std::uint64_t> eta) {
        emit_task_progress(sink, MediaTaskProgressEvent{task_id, kind, std::move(status), percent, std::move(label),
                                                        std::move(detail), eta, std::nullopt});
    };
    event("running", 2, stage_label, std::nullopt, std::nullopt);

    TrackedProc proc = TrackedProc::spawn(
        ChildCommand{ffmpeg, ffmpeg_progress_args(job_args), /*capture_stdout=*/true, /*capture_stderr=*/true}, task_id,
        kind);
    UniqueFd out = proc.take_stdout();
    std::future<std::string> err_text =
        std::async(std::launch::async, [fd = proc.take_stderr()] { return read_pipe_to_end(fd.get()); });

    const auto start = Clock::now();
    auto last_emit = start - std::chrono::seconds(1);
    const std::uint64_t total_us =
        duration_ms ? (*duration_ms > std::numeric_limits<std::uint64_t>::max() / 1000
                           ? std::numeric_limits<std::uint64_t>::max()
                           : *duration_ms * 1000)
                    : 0;

    LineReader lines(out.get());
    std::string line;
    while (lines.next(line)) {
        if (proc.cancelled()) break;
        if (!std::string_view(line).starts_with(kOutTimePrefix)) continue;
        const auto value = parse_double(std::string_view(line).substr(kOutTimePrefix.size()));
        if (!value || total_us <= 1000) continue;
        const auto now = Clock::now();
        if (now - last_emit < kEmitInterval) continue;
        double ratio = *value / static_cast<double>(total_us);
        ratio = std::clamp(ratio, 0.0, 0.98);
        const float percent = static_cast<float>(ratio * 100);
        const double elapsed = std::chrono::duration<double>(now - start).count();
        std::optional<std::uint64_t> eta;
        if (ratio > 0.04 && elapsed > 0.5)
            eta = static_cast<std::uint64_t>(std::max(0.0, elapsed / ratio - elapsed));
        event("running", percent, stage_label, fmt::format("{:.0f}%", percent), eta);
        last_emit = now;
    }
    out.reset();

    ExitStatus status;
    try {
        status = proc.wait();
    } catch (...) {
        // The standard-error reader ends only when the tree is gone.
        kill_process_tree(proc.pid());
        throw;
    }
    const std::string err = err_text.get();

    if (proc.cancelled()) {
        event("cancelled", 0, "已取消任务并清理半成品", std::nullopt, std::nullopt);
        throw AppError(kTaskCancelledText);
    }
    if (!status.success()) {
        const std::string head = error_head(err, 360);
        event("error", 0, stage_label, head, std::nullopt);
        if (!head.empty()) throw AppError(fmt::format("ffmpeg 执行失败：{}", head));
        throw AppError(fmt::format("ffmpeg 执行失败 (exit {})", status.code ? std::to_string(*status.code) : "None"));
    }
}

}  // namespace brevonix::media_tasks
