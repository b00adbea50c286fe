#include "media_tasks/speech_worker.h"

#include <algorithm>
#include <fmt/format.h>
#include <future>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/text.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/speech_worker_script.h"
#include "media_tasks/task_registry.h"

namespace brevonix::whisper_engine {

namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> non_negative_integer(const codec::json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

fs::path provide_worker_script(const fs::path& venv) {
    std::error_code ec;
    fs::create_directories(venv, ec);
    const fs::path script = venv / std::string(kWorkerScriptName);
    try {
        media::write_atomic_impl(script, kWorkerScriptText, false);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("释放转写脚本失败：{}", e.what()));
    }
    return script;
}

std::string language_file_tag(std::string_view language) {
    std::string out;
    for (char c : language)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out += c;
    return out.empty() ? "auto" : out;
}

WorkerOutcome run_speech_worker(const WorkerRequest& request, app::EventSink* sink) {
    const auto event = [&](float percent, std::string label, std::optional<std::string> detail) {
        media_tasks::emit_task_progress(
            sink, media_tasks::MediaTaskProgressEvent{request.task_id, kTranscribeKind, "running", percent,
                                                      std::move(label), std::move(detail), std::nullopt,
                                                      request.source_asset_id});
    };
    media_tasks::TrackedProc proc = media_tasks::TrackedProc::spawn(
        media_tasks::ChildCommand{
            request.python,
            {request.script.string(), request.wav.string(), request.model, request.language},
            true,
            true},
        request.task_id, kTranscribeKind);
    UniqueFd out = proc.take_stdout();
    auto err_text = std::async(std::launch::async,
                               [fd = proc.take_stderr()] { return media_tasks::read_pipe_to_end(fd.get()); });

    WorkerOutcome outcome{{}, request.language};
    std::optional<std::string> worker_error;
    media_tasks::LineReader lines(out.get());
    std::string line;
    while (lines.next(line)) {
        if (proc.cancelled()) break;
        // Libraries print warnings of their own between the records.
        const codec::json record = codec::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) continue;
        const auto type = record.find("type");
        if (type == record.end() || !type->is_string()) continue;
        const std::string& kind = type->get_ref<const std::string&>();
        if (kind == "stage") {
            const auto stage = record.find("stage");
            if (stage != record.end() && *stage == "loading_model")
                event(15, fmt::format("正在加载 Whisper ({}) 模型…", request.model), std::nullopt);
            else
                event(25, "正在逐段识别语音生成时间轴…", std::nullopt);
        } else if (kind == "info") {
            if (auto lang = record.find("language"); lang != record.end() && lang->is_string())
                outcome.language = lang->get<std::string>();
        } else if (kind == "cue") {
            Cue cue;
            cue.index = static_cast<std::uint32_t>(
                non_negative_integer(record, "index").value_or(outcome.cues.size() + 1));
            cue.start_ms = non_negative_integer(record, "start_ms").value_or(0);
            cue.end_ms = non_negative_integer(record, "end_ms").value_or(0);
            if (auto t = record.find("text"); t != record.end() && t->is_string()) cue.text = t->get<std::string>();
            float percent = 61;
            if (auto p = record.find("percent"); p != record.end() && p->is_number())
                percent = static_cast<float>(std::min(p->get<double>() * 0.72 + 25, 97.0));
            outcome.cues.push_back(cue);
            event(percent, fmt::format("已识别 {} 条字幕…", outcome.cues.size()),
                  std::string(text::take_chars(cue.text, 48)));
        } else if (kind == "error") {
            const auto message = record.find("message");
            if (message != record.end() && message->is_string())
                worker_error = message->get<std::string>();
            else
                worker_error.reset();
        }
    }
    out.reset();
    media_tasks::ExitStatus status;
    try {
        status = proc.wait();
    } catch (...) {
        media_tasks::kill_process_tree(proc.pid());
        throw;
    }
    const std::string err = err_text.get();
    if (proc.cancelled()) throw AppError("语音转写已由用户取消");
    if (worker_error) throw AppError(*worker_error);
    if (!status.success())
        throw AppError(fmt::format("语音转写失败：{}", text::take_chars(text::trim(err), 300)));
    return outcome;
}

}  // namespace brevonix::whisper_engine
