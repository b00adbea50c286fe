#include "media_tasks/speech_env.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <future>
#include <mutex>
#include <set>

#include "common/errors.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/paths.h"
#include "common/text.h"
#include "media/media_probe.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"

namespace brevonix::whisper_engine {

namespace fs = std::filesystem;
using media_tasks::MediaTaskProgressEvent;

namespace {

// Debian's own interpreters live in /usr/bin; /usr/local/bin holds hand-built ones.
constexpr std::string_view kPythonFolders[] = {"/usr/local/bin", "/usr/bin"};
constexpr std::string_view kPythonNames[] = {"python3.12", "python3.13", "python3.11", "python3.10", "python3"};
constexpr auto kVersionLimit = std::chrono::seconds(15);

bool regular_file_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string path_text(const fs::path& p) { return text::from_utf8_lossy(p.native()); }

// Environments that an install is working on right now.
std::mutex g_installs_mu;
std::set<fs::path> g_installs;

struct InstallClaim {
    fs::path venv;
    explicit InstallClaim(fs::path v) : venv(std::move(v)) {
        std::lock_guard lock(g_installs_mu);
        if (!g_installs.insert(venv).second)
            throw AppError("本地语音字幕引擎正在安装中，请等待当前安装完成后再试");
    }
    ~InstallClaim() {
        std::lock_guard lock(g_installs_mu);
        g_installs.erase(venv);
    }
};

}  // namespace

fs::path whisper_venv_dir() {
    if (auto home = resolve_brevonix_home_override()) return *home / "whisper-venv";
    if (auto data = user_data_dir()) return *data / "whisper-venv";
    return fs::path(".") / "whisper-venv";
}

fs::path venv_python(const fs::path& venv) { return venv / "bin" / "python3"; }

std::optional<CapturedRun> run_captured(const fs::path& program, const std::vector<std::string>& args,
                                        std::chrono::milliseconds limit) {
    try {
        media_tasks::TrackedProc proc = media_tasks::TrackedProc::spawn(
            media_tasks::ChildCommand{program, args, true, true}, vault::new_prefixed_id("probe"), "probe");
        const pid_t pid = proc.pid();
        auto out = std::async(std::launch::async,
                              [fd = proc.take_stdout()] { return media_tasks::read_pipe_to_end(fd.get()); });
        auto err = std::async(std::launch::async,
                              [fd = proc.take_stderr()] { return media_tasks::read_pipe_to_end(fd.get()); });
        auto status = std::async(std::launch::async, [p = std::move(proc)]() mutable { return p.wait(); });
        // A program that hangs is killed; its pipes then close and the readers end.
        if (status.wait_for(limit) != std::future_status::ready) media_tasks::kill_process_tree(pid);
        CapturedRun run;
        run.exit_code = status.get().code;
        run.out = out.get();
        run.err = err.get();
        return run;
    } catch (const AppError&) {
        return std::nullopt;
    }
}

bool python_version_supported(std::string_view version_text) {
    version_text = text::trim(version_text);
    if (!version_text.starts_with("Python")) return false;
    version_text = text::trim(version_text.substr(6));
    int major = 0, minor = 0;
    auto [p1, e1] = std::from_chars(version_text.data(), version_text.data() + version_text.size(), major);
    if (e1 != std::errc() || p1 == version_text.data() + version_text.size() || *p1 != '.') return false;
    auto [p2, e2] = std::from_chars(p1 + 1, version_text.data() + version_text.size(), minor);
    if (e2 != std::errc() || p2 == p1 + 1) return false;
    return major == 3 && minor >= 10 && minor <= 13;
}

std::optional<PythonInterpreter> find_preferred_python_in(std::span<const std::string_view> fixed_folders,
                                                          const char* path_variable) {
    std::vector<fs::path> folders;
    const auto add = [&](const fs::path& f) {
        if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    };
    for (auto f : fixed_folders) add(fs::path(std::string(f)));
    if (path_variable) {
        std::string_view rest(path_variable);
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view part = rest.substr(0, colon);
            if (!part.empty()) add(fs::path(std::string(part)));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (std::string_view name : kPythonNames) {
        for (const auto& folder : folders) {
            const fs::path candidate = folder / std::string(name);
            if (!regular_file_at(candidate)) continue;
            const auto run = run_captured(candidate, {"--version"}, kVersionLimit);
            if (!run || run->exit_code != 0) continue;
            const std::string_view out = text::trim(run->out);
            std::string version(out.empty() ? text::trim(run->err) : out);
            if (name == "python3" && !python_version_supported(version)) continue;
            return PythonInterpreter{candidate, std::move(version)};
        }
    }
    return std::nullopt;
}

std::optional<PythonInterpreter> find_preferred_python() {
    return find_preferred_python_in(kPythonFolders, std::getenv("PATH"));
}

bool ffmpeg_supports_subtitles_filter(const fs::path& ffmpeg) {
    const auto run = run_captured(ffmpeg, {"-hide_banner", "-filters"}, std::chrono::seconds(30));
    if (!run) return false;
    return run->out.find(" subtitles ") != std::string::npos || run->out.find(" ass ") != std::string::npos;
}

bool whisper_installed() {
    const fs::path python = venv_python(whisper_venv_dir());
    if (!regular_file_at(python)) return false;
    const auto run = run_captured(python, {"-c", "import faster_whisper"}, std::chrono::seconds(60));
    return run && run->exit_code == 0;
}

WhisperStatus check_whisper_status() {
    WhisperStatus status;
    status.venv_dir = path_text(whisper_venv_dir());
    status.installed = whisper_installed();
    if (auto found = find_preferred_python()) {
        status.python_found = path_text(found->path);
        status.python_version = found->version;
    }
    if (auto ffmpeg = media_multimodal::find_media_binary("ffmpeg")) {
        status.ffmpeg_available = true;
        status.ffmpeg_has_subtitles_filter = ffmpeg_supports_subtitles_filter(*ffmpeg);
    }
    return status;
}

WhisperStatus install_whisper_venv(const std::string& task_id, app::EventSink* sink) {
    const auto event = [&](std::string status, float percent, std::optional<std::uint64_t> eta, std::string label,
                           std::optional<std::string> detail) {
        media_tasks::emit_task_progress(sink, MediaTaskProgressEvent{task_id, kInstallKind, std::move(status), percent,
                                                                     std::move(label), std::move(detail), eta,
                                                                     std::nullopt});
    };

    const auto python = find_preferred_python();
    if (!python)
        throw AppError("未找到兼容的 Python（需要 Python 3.10–3.13，可通过 `sudo apt install python3 python3-venv` 安装）");
    const fs::path venv = whisper_venv_dir();
    const InstallClaim claim(venv);
    // Held from the environment's creation to the end of the package install: a cancel between
    // the two steps stops the install.
    const media_tasks::TaskHold hold(task_id, kInstallKind);
    std::error_code ec;
    fs::create_directories(venv.parent_path(), ec);
    if (ec) throw AppError(IoError::from_errno(ec.value()).what());

    event("running", 8, 45, fmt::format("创建独立 Python 虚拟环境 ({})…", python->version), path_text(venv));

    if (!regular_file_at(venv_python(venv))) {
        media_tasks::TrackedProc proc = media_tasks::TrackedProc::spawn(
            media_tasks::ChildCommand{python->path, {"-m", "venv", venv.string()}, false, false}, task_id,
            kInstallKind);
        const auto status = proc.wait();
        const auto remove_venv = [&] {
            std::error_code rm;
            fs::remove_all(venv, rm);
        };
        if (proc.cancelled()) {
            remove_venv();
            throw AppError("安装已取消");
        }
        if (!status.success()) {
            remove_venv();
            throw AppError("创建 Python 虚拟环境失败");
        }
    }

    event("running", 24, 35, "正在下载预编译二进制包（faster-whisper + av<19）…", "--only-binary :all:");

    media_tasks::TrackedProc pip = media_tasks::TrackedProc::spawn(
        media_tasks::ChildCommand{venv_python(venv),
                                  {"-m", "pip", "install", "--disable-pip-version-check", "--no-input",
                                   "--only-binary", ":all:", "faster-whisper", "av<19"},
                                  true,
                                  true},
        task_id, kInstallKind);
    UniqueFd out = pip.take_stdout();
    auto err_text = std::async(std::launch::async,
                               [fd = pip.take_stderr()] { return media_tasks::read_pipe_to_end(fd.get()); });
    const auto started = std::chrono::steady_clock::now();
    int percent = 28;
    media_tasks::LineReader lines(out.get());
    std::string line;
    while (lines.next(line)) {
        if (pip.cancelled()) break;
        const std::string_view trimmed = text::trim(line);
        if (trimmed.starts_with("Downloading ") || trimmed.starts_with("Collecting ")) {
            percent = std::min(percent + 6, 86);
            const auto secs = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
            const std::uint64_t eta =
                std::max<std::uint64_t>(3, static_cast<std::uint64_t>((100.0 - percent) * secs / percent));
            event("running", static_cast<float>(percent), eta, "安装本地语音字幕引擎中…",
                  std::string(text::take_chars(trimmed, 90)));
        } else if (trimmed.starts_with("Installing collected packages")) {
            event("running", 90, 5, "正在写入依赖并校验引擎…", std::nullopt);
        }
    }
    out.reset();
    media_tasks::ExitStatus status;
    try {
        status = pip.wait();
    } catch (...) {
        media_tasks::kill_process_tree(pip.pid());
        throw;
    }
    const std::string err = err_text.get();
    if (pip.cancelled()) throw AppError("安装已由用户取消");
    if (!status.success())
        throw AppError(fmt::format("安装 faster-whisper 失败：{}", text::take_chars(text::trim(err), 360)));

    WhisperStatus fresh = check_whisper_status();
    event("done", 100, 0, "本地语音字幕引擎已就绪", std::nullopt);
    return fresh;
}

}  // namespace brevonix::whisper_engine
