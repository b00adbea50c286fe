#pragma once
// The one way long ffmpeg jobs run: a tracked, cancellable child that reports machine-readable
// progress, turned into "vault://media-task-progress" events and one error text on failure.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::media_tasks {

inline constexpr const char* kMediaTaskProgressEvent = "vault://media-task-progress";
inline constexpr const char* kTaskCancelledText = "任务已由用户取消";

struct MediaTaskProgressEvent {
    static constexpr std::string_view kRecordName = "MediaTaskProgressEvent";
    std::string task_id;
    std::string kind;
    std::string status;  // "running", "done", "error" or "cancelled"
    float percent = 0;
    std::string stage_label;
    std::optional<std::string> detail;
    std::optional<std::uint64_t> eta_secs;
    std::optional<std::string> asset_id;

    template <class F>
    void fields(F& f) {
        f.req("task_id", task_id);
        f.req("kind", kind);
        f.req("status", status);
        f.req("percent", percent);
        f.req("stage_label", stage_label);
        f.opt("detail", detail);
        f.opt("eta_secs", eta_secs);
        f.opt("asset_id", asset_id);
    }
};

// Sends the event when there is a sink; a failure to deliver is ignored.
void emit_task_progress(app::EventSink* sink, const MediaTaskProgressEvent& event);

// The leading options every run gets before the job's own arguments.
std::vector<std::string> ffmpeg_progress_args(const std::vector<std::string>& job_args);

// Runs ffmpeg to its end on the calling thread. Events: an opening "running" at 2 %, then at
// most one "running" per 180 ms (never above 98 %) while a duration is known, and a final
// "cancelled" or "error". Success sends no final event: the caller sends "done" once it has
// stored the result. Throws AppError "任务已由用户取消", "ffmpeg 执行失败：{}",
// "ffmpeg 执行失败 (exit {})" or the spawn and wait texts of TrackedProc.
void run_ffmpeg_with_progress(const std::filesystem::path& ffmpeg, const std::vector<std::string>& job_args,
                              std::optional<std::uint64_t> duration_ms, const std::string& task_id,
                              const std::string& kind, const std::string& stage_label, app::EventSink* sink);

// The text of an "ffmpeg" error head: trimmed, at most 360 characters.
std::string error_head(std::string_view stderr_text, std::size_t max_chars);

}  // namespace brevonix::media_tasks
