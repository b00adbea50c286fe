#pragma once
// Running a helper program and waiting for it with a deadline. The child leads a process
// group of its own, so a kill at the deadline also ends anything it started.
#include <spawn.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::platform {

struct ChildOptions {
    // Killed (with its whole process group) once this much time has passed; none waits forever.
    std::optional<std::chrono::milliseconds> time_limit;
    // How often the child is checked; output, when captured, is read in between.
    std::chrono::milliseconds poll_interval{40};
    bool capture_stdout = false;
    // Standard output and error go to the parent's; otherwise both are discarded.
    bool inherit_output = false;
};

struct ChildResult {
    std::optional<int> exit_code;  // absent when killed at the deadline or ended by a signal
    bool timed_out = false;
    std::string stdout_bytes;

    bool succeeded() const { return exit_code == 0; }
};

// What posix_spawn is given, held for one start: the child leads a process group of its own
// and runs with the default signal dispositions and an empty mask; file actions are added by
// the caller. Children are only ever started this way, never by fork: the other threads of
// this process may hold locks (the allocator's among them) that a forked copy would keep.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup();
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts `program` (a path; no search, no shell) with `args` and standard input from
// /dev/null. Throws IoError when it cannot be started.
ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const ChildOptions& options);

// A file that ships beside this program: the path in $`override_env` when that is set and not
// empty, else `name` in the folder of the running executable.
std::filesystem::path file_beside_program(const char* override_env, const char* name);

}  // namespace brevonix::platform
