#pragma once
// Running the speech worker on a prepared WAV file: its records become cues, the language it
// reports and progress events; cancellation and failures become one error text.
#include <filesystem>
#include <string>
#include <vector>

#include "media_tasks/subtitle_cues.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::whisper_engine {

inline constexpr const char* kTranscribeKind = "whisper_transcribe";

// Writes the compiled-in worker into the environment folder (atomically, so a run that
// starts meanwhile never reads half a script) and returns its path. Throws AppError
// "释放转写脚本失败：{}".
std::filesystem::path provide_worker_script(const std::filesystem::path& venv);

struct WorkerRequest {
    std::filesystem::path python;  // the environment's interpreter
    std::filesystem::path script;
    std::filesystem::path wav;
    std::string model;
    std::string language;  // may be empty: detect
    std::string task_id;
    std::string source_asset_id;  // carried by the progress events
};

struct WorkerOutcome {
    std::vector<Cue> cues;
    std::string language;  // the request's, replaced by the one the worker reports
};

// Throws AppError "语音转写已由用户取消", the worker's own "error" record, "语音转写失败：{}"
// (its standard error) or the spawn and wait texts of a tracked child.
WorkerOutcome run_speech_worker(const WorkerRequest& request, app::EventSink* sink);

// The language as it may enter a file name: ASCII letters, digits, "_" and "-"; "auto" when
// nothing is left.
std::string language_file_tag(std::string_view language);

}  // namespace brevonix::whisper_engine
