#include "plugins/cli_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/errors.h"
#include "common/random_hex.h"
#include "common/text.h"
#include "media_tasks/task_registry.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A folder as a search-path entry: existing text that is valid UTF-8 and not empty.
std::optional<std::string> path_entry(const fs::path& file) {
    std::string folder = file.parent_path().string();
    if (folder.empty() || !text::is_valid_utf8(folder)) return std::nullopt;
    return folder;
}

bool is_safe_folder(std::string_view folder) {
    std::string_view rest = kSafeCliSearchPath;
    while (true) {
        const auto colon = rest.find(':');
        if (rest.substr(0, colon) == folder) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// One captured stream: the first bytes up to the cap, the rest read and dropped.
struct CappedStream {
    UniqueFd fd;
    std::string bytes;

    bool open() const { return fd.get() >= 0; }
    // Reads what is there now; closes the stream at its end or on an error.
    void drain() {
        char buf[65536];
        while (open()) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n > 0) {
                const std::size_t room = kCliOutputCap - std::min(kCliOutputCap, bytes.size());
                bytes.append(buf, std::min(room, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            fd.reset();
        }
    }
};

std::string capped_text(const std::string& bytes) {
    const std::string text = text::from_utf8_lossy(bytes);
    return std::string(text::truncate_utf8_bytes(text, kCliOutputCap));
}

// The system's reason from the spawn failure text "启动子进程失败 ({label}): {reason}".
std::string spawn_reason(const std::string& message, const std::string& label) {
    const std::string head = fmt::format("启动子进程失败 ({}): ", label);
    return message.rfind(head, 0) == 0 ? message.substr(head.size()) : message;
}

}  // namespace

std::uint64_t clamp_cli_timeout(std::uint64_t requested_ms) {
    return std::clamp(requested_ms, kMinCliTimeoutMs, kMaxCliTimeoutMs);
}

std::string cli_search_path(const fs::path& program, const CustomCliPaths& custom) {
    std::vector<std::string> entries{std::string(kSafeCliSearchPath)};
    if (auto folder = path_entry(program); folder && !is_safe_folder(*folder)) entries.insert(entries.begin(), *folder);
    for (const auto& [name, path] : custom) {
        auto folder = path_entry(fs::path(path));
        if (folder && std::find(entries.begin(), entries.end(), *folder) == entries.end()) entries.push_back(*folder);
    }
    std::string joined;
    for (const auto& e : entries) joined += (joined.empty() ? "" : ":") + e;
    return joined;
}

std::vector<std::string> cli_child_environment(const fs::path& program, const CustomCliPaths& custom) {
    std::vector<std::string> env{"PATH=" + cli_search_path(program, custom), "LANG=en_US.UTF-8"};
    for (const char* name : {"HOME", "USER", "RAZI_RUVUVUVA_HOME"}) {
        const char* value = std::getenv(name);
        if (!value || !text::is_valid_utf8(value) || text::trim(value).empty()) continue;
        env.push_back(fmt::format("{}={}", name, value));
    }
    return env;
}

CliExecutionOutput execute_approved_cli_action_with_custom(const CliExecutionRequest& request,
                                                           const fs::path& plugin_dir, const CustomCliPaths& custom) {
    const ResolvedCli resolved =
        validate_and_resolve_cli_with_custom(request.binary, plugin_dir, request.script_path, custom);

    media_tasks::ChildCommand command;
    command.program = resolved.binary;
    if (resolved.script) command.args.push_back(text::from_utf8_lossy(resolved.script->string()));
    for (const auto& a : request.args) {
        if (a.find('\0') != std::string::npos) throw AppError("Null byte rejected in CLI arguments");
        command.args.push_back(a);
    }
    command.capture_stdout = true;
    command.capture_stderr = true;
    command.environment = cli_child_environment(resolved.binary, custom);
    const std::uint64_t timeout_ms = clamp_cli_timeout(request.timeout_ms);
    const std::string program_text = text::from_utf8_lossy(resolved.binary.string());

    const std::string label = "plugin-cli";
    std::optional<media_tasks::TrackedProc> child;
    try {
        child.emplace(media_tasks::TrackedProc::spawn(std::move(command),
                                                      "plugin-cli-" + generate_random_hex(8), label));
    } catch (const AppError& e) {
        throw AppError(fmt::format("Failed spawning {}: {}", program_text, spawn_reason(e.what(), label)));
    }

    CappedStream streams[2] = {{child->take_stdout(), {}}, {child->take_stderr(), {}}};
    for (auto& s : streams) ::fcntl(s.fd.get(), F_SETFL, ::fcntl(s.fd.get(), F_GETFL) | O_NONBLOCK);

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto timed_out = [&]() -> AppError {
        child.reset();  // kills the process group and reaps the child
        return AppError(fmt::format("CLI action timed out after {}ms", timeout_ms));
    };
    while (true) {
        pollfd fds[2];
        nfds_t n = 0;
        for (auto& s : streams)
            if (s.open()) fds[n++] = pollfd{s.fd.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw timed_out();
        const int wait_ms = static_cast<int>(std::min<long long>(left, 50));
        if (n > 0)
            ::poll(fds, n, wait_ms);
        else
            ::usleep(static_cast<useconds_t>(wait_ms) * 1000);
        for (auto& s : streams) s.drain();

        // Has the child ended? Looked at without reaping it; the wait below reaps.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0) {
            // Whatever it wrote is in the pipes; a descendant that keeps them open cannot hold
            // the run, only what is buffered now is taken.
            for (auto& s : streams) s.drain();
            // Nothing the action started outlives its run. The unreaped child still holds
            // its pid, so the group id cannot have passed to another process yet.
            ::kill(-child->pid(), SIGKILL);
            break;
        }
    }
    media_tasks::ExitStatus status;
    try {
        status = child->wait();
    } catch (const AppError& e) {
        throw AppError(fmt::format("Failed spawning {}: {}", program_text, e.what()));
    }

    CliExecutionOutput out;
    out.exit_code = status.code.value_or(-1);
    out.stdout_text = capped_text(streams[0].bytes);
    out.stderr_text = capped_text(streams[1].bytes);
    out.resolved_binary = program_text;
    return out;
}

}  // namespace brevonix::plugins
