#include "media_tasks/task_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <sstream>

#include "common/child_process.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::media_tasks {

using text::from_utf8_lossy;
using text::is_valid_utf8;
using text::take_chars;
using text::trim;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Registry

CancelFlag ActiveTaskRegistry::register_task(const std::string& task_id, pid_t pid, std::string label) {
    std::lock_guard lock(mu_);
    if (auto it = tasks_.find(task_id); it != tasks_.end()) {
        ++it->second.holders;
        if (pid != 0) it->second.pid = pid;
        return it->second.cancel;
    }
    auto flag = std::make_shared<std::atomic<bool>>(false);
    tasks_[task_id] = RegisteredTask{std::move(label), flag, pid};
    return flag;
}

void ActiveTaskRegistry::unregister(const std::string& task_id) {
    std::lock_guard lock(mu_);
    auto it = tasks_.find(task_id);
    if (it == tasks_.end()) return;
    if (--it->second.holders == 0)
        tasks_.erase(it);
    else
        it->second.pid = 0;
}

bool ActiveTaskRegistry::cancel_task(const std::string& task_id) {
    CancelFlag flag;
    pid_t pid = 0;
    {
        std::lock_guard lock(mu_);
        auto it = tasks_.find(task_id);
        if (it == tasks_.end()) return false;
        flag = it->second.cancel;
        pid = it->second.pid;
    }
    // Killing blocks while the tree is read and signalled: never under the lock.
    flag->store(true);
    kill_process_tree(pid);
    return true;
}

void ActiveTaskRegistry::kill_all() {
    std::unordered_map<std::string, RegisteredTask> all;
    {
        std::lock_guard lock(mu_);
        all.swap(tasks_);
    }
    for (auto& [id, task] : all) {
        task.cancel->store(true);
        kill_process_tree(task.pid);
    }
}

std::size_t ActiveTaskRegistry::size() const {
    std::lock_guard lock(mu_);
    return tasks_.size();
}

ActiveTaskRegistry& global_task_registry() {
    static ActiveTaskRegistry registry;
    return registry;
}

// ---------------------------------------------------------------------------------------------
// Process trees, read from /proc

namespace {

std::optional<pid_t> parse_pid(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value == 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

// The direct children of `pid` from its threads' "children" files; none when the kernel
// does not offer them.
std::optional<std::vector<pid_t>> children_from_task_files(pid_t pid) {
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    fs::directory_iterator it(tasks, ec);
    if (ec) return std::vector<pid_t>{};  // the process is gone
    std::vector<pid_t> out;
    bool any_file = false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::ifstream in(it->path() / "children");
        if (!in) continue;
        any_file = true;
        std::string word;
        while (in >> word)
            if (auto child = parse_pid(word)) out.push_back(*child);
    }
    if (!any_file) return std::nullopt;
    return out;
}

// The parent of every process, from /proc/<pid>/stat (the field after the command name,
// which may itself hold spaces and parentheses, so the last ")" ends it).
std::multimap<pid_t, pid_t> parent_map() {
    std::multimap<pid_t, pid_t> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const auto pid = parse_pid(entry->d_name);
        if (!pid) continue;
        std::ifstream in(fmt::format("/proc/{}/stat", *pid));
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        if (rest >> state >> ppid && ppid > 0) out.emplace(static_cast<pid_t>(ppid), *pid);
    }
    ::closedir(dir);
    return out;
}

void collect(pid_t pid, std::vector<pid_t>& out, const std::multimap<pid_t, pid_t>* parents) {
    std::vector<pid_t> children;
    if (parents) {
        auto [lo, hi] = parents->equal_range(pid);
        for (auto it = lo; it != hi; ++it) children.push_back(it->second);
    } else if (auto listed = children_from_task_files(pid)) {
        children = std::move(*listed);
    }
    for (pid_t child : children) {
        if (child == pid || std::find(out.begin(), out.end(), child) != out.end()) continue;
        collect(child, out, parents);
        out.push_back(child);
    }
}

}  // namespace

void collect_descendants_unix(pid_t pid, std::vector<pid_t>& out) {
    if (pid <= 0) return;
    // Kernels built without the per-thread "children" lists get one scan of every process.
    if (children_from_task_files(pid)) {
        collect(pid, out, nullptr);
    } else {
        const auto parents = parent_map();
        collect(pid, out, &parents);
    }
}

void kill_process_tree(pid_t pid) {
    if (pid <= 0) return;
    std::vector<pid_t> targets;
    collect_descendants_unix(pid, targets);
    targets.push_back(pid);
    // Stopping everything first keeps a parent from starting new children while the tree
    // is being killed.
    for (pid_t p : targets) ::kill(p, SIGSTOP);
    ::kill(-pid, SIGSTOP);
    for (pid_t p : targets) ::kill(p, SIGKILL);
    ::kill(-pid, SIGKILL);
}

// ---------------------------------------------------------------------------------------------
// Tracked children

namespace {

std::string os_text(int err) { return IoError::from_errno(err).what(); }

}  // namespace

TrackedProc TrackedProc::spawn(ChildCommand command, const std::string& task_id, const std::string& label) {
    const auto fail = [&](int err) -> AppError {
        return AppError(fmt::format("启动子进程失败 ({}): {}", label, os_text(err)));
    };
    UniqueFd out_read, out_write, err_read, err_write;
    const auto make_pipe = [&](UniqueFd& r, UniqueFd& w) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw fail(errno);
        r.reset(fds[0]);
        w.reset(fds[1]);
    };
    if (command.capture_stdout) make_pipe(out_read, out_write);
    if (command.capture_stderr) make_pipe(err_read, err_write);

    // The child leads a group of its own (group id = its pid), so the whole tree can be signalled.
    platform::ChildPlan plan;
    plan.program = std::move(command.program);
    plan.args = std::move(command.args);
    plan.environment = std::move(command.environment);
    plan.stdout_fd = command.capture_stdout ? out_write.get() : -1;
    plan.stderr_fd = command.capture_stderr ? err_write.get() : -1;
    pid_t pid = 0;
    try {
        pid = platform::start_child(plan);
    } catch (const IoError& e) {
        throw fail(e.error_number());
    }

    TrackedProc proc;
    proc.task_id_ = task_id;
    proc.pid_ = pid;
    proc.cancel_ = global_task_registry().register_task(task_id, pid, label);
    // The job was cancelled before this child started: it ends at once.
    if (proc.cancel_->load()) kill_process_tree(pid);
    proc.stdout_ = std::move(out_read);
    proc.stderr_ = std::move(err_read);
    return proc;
}

TrackedProc::TrackedProc(TrackedProc&& other) noexcept
    : task_id_(std::move(other.task_id_)),
      cancel_(std::move(other.cancel_)),
      pid_(other.pid_),
      finished_(other.finished_),
      released_(other.released_),
      registered_(other.registered_),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
    other.released_ = true;
}

TrackedProc::~TrackedProc() {
    if (released_) return;
    if (!finished_ && pid_ > 0) {
        kill_process_tree(pid_);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (registered_) global_task_registry().unregister(task_id_);
}

ExitStatus TrackedProc::wait() {
    if (finished_ || pid_ <= 0) throw AppError("子进程已结束");
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0) throw AppError(fmt::format("等待子进程失败: {}", os_text(errno)));
    finished_ = true;
    registered_ = false;
    global_task_registry().unregister(task_id_);
    ExitStatus out;
    if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
    return out;
}

PartialFileGuard::~PartialFileGuard() {
    if (kept_) return;
    for (const auto& path : paths_) {
        std::error_code ec;
        const auto st = fs::symlink_status(path, ec);
        if (ec) continue;
        if (fs::is_directory(st))
            fs::remove_all(path, ec);
        else
            fs::remove(path, ec);
    }
}

// ---------------------------------------------------------------------------------------------
// Pipe reading

bool LineReader::next(std::string& line) {
    std::string raw;
    while (true) {
        if (pos_ < len_) {
            const char* start = buf_ + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            if (nl) {
                const std::size_t n = static_cast<const char*>(nl) - start;
                raw.append(start, n);
                pos_ += n + 1;
                break;
            }
            raw.append(start, len_ - pos_);
            pos_ = len_;
        }
        if (eof_) {
            if (raw.empty()) return false;
            break;
        }
        const ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            continue;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
    }
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    line = is_valid_utf8(raw) ? std::move(raw) : from_utf8_lossy(raw);
    return true;
}

std::string read_pipe_to_end(int fd) {
    std::string bytes;
    char buf[8192];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return is_valid_utf8(bytes) ? bytes : from_utf8_lossy(bytes);
}

}  // namespace brevonix::media_tasks
