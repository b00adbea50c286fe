#pragma once
// Long media jobs run their child processes as tracked tasks: every child has a task id in
// one process-wide registry, so that the user can cancel it and so that no ffmpeg, pip or
// speech worker outlives its job or the studio. A job's half-written output is removed by a
// guard unless the job kept it.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/unique_fd.h"

namespace brevonix::media_tasks {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct RegisteredTask {
    std::string label;  // the job kind given at spawn
    CancelFlag cancel;
    pid_t pid = 0;  // also the id of the child's own process group
    unsigned holders = 1;
};

class ActiveTaskRegistry {
public:
    // Registers `task_id`, or holds it once more when it is registered: a job that runs several
    // children in turn holds its id for its whole run (TaskHold), and each child joins that
    // entry with its pid. Returns the entry's cancel flag, which a cancel before the child
    // started has already set.
    CancelFlag register_task(const std::string& task_id, pid_t pid, std::string label);
    // Lets go of one hold: the entry goes with its last holder, else it keeps no pid.
    void unregister(const std::string& task_id);
    // Sets the flag and kills the process tree; false when no task has this id. The entry
    // stays until its owner ends.
    bool cancel_task(const std::string& task_id);
    // Empties the registry, then sets every flag and kills every tree.
    void kill_all();
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::unordered_map<std::string, RegisteredTask> tasks_;
};

ActiveTaskRegistry& global_task_registry();

// Holds a job's task id from its start to its end, between its children too, so that a cancel
// that comes while no child runs is not lost: the next child starts cancelled and is killed.
class TaskHold {
public:
    TaskHold(std::string task_id, std::string label)
        : task_id_(std::move(task_id)), cancel_(global_task_registry().register_task(task_id_, 0, std::move(label))) {}
    ~TaskHold() { global_task_registry().unregister(task_id_); }
    TaskHold(const TaskHold&) = delete;
    TaskHold& operator=(const TaskHold&) = delete;
    bool cancelled() const { return cancel_->load(); }

private:
    std::string task_id_;
    CancelFlag cancel_;
};

// Stops, then kills, `pid`, all of its descendants (deepest first) and its process group. The
// tree is read from /proc; a pid of 0 does nothing, ended processes are harmless.
void kill_process_tree(pid_t pid);
// Appends every descendant of `pid` in post-order (a process after all of its descendants).
void collect_descendants_unix(pid_t pid, std::vector<pid_t>& out);

// A fully prepared child: the program path (no search, no shell) and its arguments. Standard
// input is /dev/null; output not captured is discarded. The environment is inherited unless
// `environment` gives the whole of it ("NAME=value" entries).
struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    bool capture_stdout = false;
    bool capture_stderr = false;
    std::optional<std::vector<std::string>> environment;
};

struct ExitStatus {
    std::optional<int> code;  // absent when a signal ended the child
    bool success() const { return code == 0; }
};

// A child started in a process group of its own and registered under a task id. Releasing it
// before a successful wait kills its tree and reaps it; it always unregisters its id.
class TrackedProc {
public:
    // Throws AppError "启动子进程失败 ({label}): {system error}"; nothing is registered then.
    static TrackedProc spawn(ChildCommand command, const std::string& task_id, const std::string& label);

    TrackedProc(TrackedProc&& other) noexcept;
    TrackedProc& operator=(TrackedProc&&) = delete;
    TrackedProc(const TrackedProc&) = delete;
    ~TrackedProc();

    // The read ends of the captured pipes; each can be taken once.
    UniqueFd take_stdout() { return std::move(stdout_); }
    UniqueFd take_stderr() { return std::move(stderr_); }

    // Waits for the child; on success marks it finished and unregisters the task. Throws
    // AppError "等待子进程失败: {}" or "子进程已结束".
    ExitStatus wait();
    bool cancelled() const { return cancel_->load(); }
    const CancelFlag& cancel_flag() const { return cancel_; }
    pid_t pid() const { return pid_; }
    const std::string& task_id() const { return task_id_; }

private:
    TrackedProc() = default;

    std::string task_id_;
    CancelFlag cancel_;
    pid_t pid_ = 0;
    bool finished_ = false;
    bool released_ = false;  // moved from
    bool registered_ = true;  // holds its task id until waited for or destroyed
    UniqueFd stdout_;
    UniqueFd stderr_;
};

// Removes its path (a file, or a folder with its content) when released, unless kept.
class PartialFileGuard {
public:
    explicit PartialFileGuard(std::filesystem::path path) { paths_.push_back(std::move(path)); }
    PartialFileGuard(const PartialFileGuard&) = delete;
    PartialFileGuard& operator=(const PartialFileGuard&) = delete;
    ~PartialFileGuard();
    void keep() { kept_ = true; }

private:
    std::vector<std::filesystem::path> paths_;
    bool kept_ = false;
};

// Reads a child's pipe line by line through an 8 KiB buffer. Lines come without their line
// feed (and a carriage return before it); bytes that are not UTF-8 are replaced, so no text
// is lost to bad encoding.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // False at the end of the stream or on a read error.
    bool next(std::string& line);

private:
    int fd_;
    char buf_[8192];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
};

// Everything a pipe yields until its end, decoded lossily.
std::string read_pipe_to_end(int fd);

}  // namespace brevonix::media_tasks
