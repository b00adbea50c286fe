#pragma once
// Starting child programs. Every child of this program starts here: with only its own three
// standard streams (nothing else this process holds open reaches it), default signal
// dispositions and an empty mask, in a process group of its own, and, unless it is handed over
// to outlive the studio, with a parent-death signal so that it ends when the studio ends or
// dies. Also running a helper program to its end with a deadline.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::platform {

enum class ChildLifetime {
    // Killed (SIGKILL) when the studio ends or dies; leads a process group of its own.
    ends_with_studio,
    // Handed over to the user (a browser): no parent-death signal, a session of its own.
    outlives_studio,
};

// One start of a program. Streams are descriptors of this process placed as the child's 0, 1
// and 2; -1 gives /dev/null.
struct ChildPlan {
    std::filesystem::path program;  // a path, never searched for on PATH
    std::vector<std::string> args;  // after argv[0], which is `program`
    // The child's whole environment ("NAME=value"); this process's when absent.
    std::optional<std::vector<std::string>> environment;
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    std::optional<std::filesystem::path> working_dir;
    ChildLifetime lifetime = ChildLifetime::ends_with_studio;
};

// Starts the plan and returns the child's pid, which is also its process group's id. Throws
// IoError with the system's text when the program cannot be started (a failed exec among
// them; that child is reaped before the throw).
pid_t start_child(const ChildPlan& plan);

// Starts the launcher thread now, from the calling thread. A new thread takes its creator's
// priority and a child its launcher's, and a lowered priority cannot be raised again: the
// program calls this at start, before any lane lowers its threads, so that the launcher runs
// at the usual priority whichever thread later asks for the first child.
void prepare_child_launcher();

struct ChildOptions {
    // Killed (with its whole process group) once this much time has passed; none waits forever.
    std::optional<std::chrono::milliseconds> time_limit;
    // How often the child is checked; output, when captured, is read in between.
    std::chrono::milliseconds poll_interval{40};
    bool capture_stdout = false;
    bool capture_stderr = false;
    // Bytes kept of each captured stream; what comes beyond is read and dropped, so a child
    // that writes more than a pipe holds never blocks on a full pipe.
    std::size_t max_output_bytes = std::numeric_limits<std::size_t>::max();
    // Standard output and error go to the parent's; otherwise both are discarded. A captured
    // stream is captured whatever this says.
    bool inherit_output = false;
    // The child's whole environment ("NAME=value"); this process's when absent.
    std::optional<std::vector<std::string>> environment;
};

struct ChildResult {
    std::optional<int> exit_code;  // absent when killed at the deadline or ended by a signal
    std::optional<int> term_signal;  // the signal that ended it (not set for a kill at the deadline)
    bool timed_out = false;
    std::string stdout_bytes;
    std::string stderr_bytes;
    bool output_truncated = false;  // a captured stream passed max_output_bytes

    bool succeeded() const { return exit_code == 0; }
};

// Starts `program` (a path; no search, no shell) with `args` and standard input from
// /dev/null, and waits for it, reading the captured streams while it runs. Throws IoError
// when it cannot be started.
ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const ChildOptions& options);

// A file that ships beside this program: the path in $`override_env` when that is set and not
// empty, else `name` in the folder of the running executable.
std::filesystem::path file_beside_program(const char* override_env, const char* name);

}  // namespace brevonix::platform
