#pragma once
// The speech-recognition environment: a private Python virtual environment ("whisper-venv")
// that holds faster-whisper, the interpreter it is made from, its readiness as the interface
// sees it, and the one-click install.
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::whisper_engine {

inline constexpr const char* kInstallKind = "whisper_install";

struct WhisperStatus {
    static constexpr std::string_view kRecordName = "WhisperStatus";
    bool installed = false;
    std::string venv_dir;
    std::optional<std::string> python_found;
    std::optional<std::string> python_version;
    bool ffmpeg_available = false;
    bool ffmpeg_has_subtitles_filter = false;
    std::string default_model = "small";
    std::vector<std::string> supported_models = {"tiny", "small", "medium", "large-v3-turbo"};

    template <class F>
    void fields(F& f) {
        f.req("installed", installed);
        f.req("venv_dir", venv_dir);
        f.opt("python_found", python_found);
        f.opt("python_version", python_version);
        f.req("ffmpeg_available", ffmpeg_available);
        f.req("ffmpeg_has_subtitles_filter", ffmpeg_has_subtitles_filter);
        f.req("default_model", default_model);
        f.req("supported_models", supported_models);
    }
};

struct PythonInterpreter {
    std::filesystem::path path;
    std::string version;  // "Python 3.12.4"
};

// "$BREVONIX_HOME/whisper-venv" (trimmed, not blank), else "whisper-venv" in the per-user
// data folder. Not created here.
std::filesystem::path whisper_venv_dir();
// The environment's own interpreter: "bin/python3" inside it.
std::filesystem::path venv_python(const std::filesystem::path& venv);

// The first usable interpreter: the names python3.12, python3.13, python3.11, python3.10,
// python3 in that order, each looked up in the fixed folders then in PATH; a plain python3
// counts only when it reports 3.10 to 3.13.
std::optional<PythonInterpreter> find_preferred_python();
std::optional<PythonInterpreter> find_preferred_python_in(std::span<const std::string_view> fixed_folders,
                                                          const char* path_variable);
// "Python 3.11.2" → whether major.minor lies in 3.10..3.13.
bool python_version_supported(std::string_view version_text);

// True when `ffmpeg -hide_banner -filters` lists the subtitles or the ass filter.
bool ffmpeg_supports_subtitles_filter(const std::filesystem::path& ffmpeg);

// Recomputed from what is on disk and which programs run; never fails.
WhisperStatus check_whisper_status();
// The status's `installed` alone: the environment's interpreter imports the package.
bool whisper_installed();

// Creates the environment when its interpreter is missing, then installs faster-whisper into
// it with pip, reporting progress under `task_id`. Cancellable through the task registry.
// Throws AppError with the plain message of each failure. A second install on the same
// environment while one runs is refused.
WhisperStatus install_whisper_venv(const std::string& task_id, app::EventSink* sink);

// Runs a program to its end (at most `limit`) with both outputs captured, as a tracked task.
struct CapturedRun {
    std::optional<int> exit_code;
    std::string out;
    std::string err;
};
std::optional<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        std::chrono::milliseconds limit);

}  // namespace brevonix::whisper_engine
