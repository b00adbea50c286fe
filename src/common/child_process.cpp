#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/io_error.h"
#include "common/unique_fd.h"

extern char** environ;

namespace brevonix::platform {

using Clock = std::chrono::steady_clock;

namespace {

// Reads what is available; false at end of output or on a read error.
bool drain(int fd, std::string& out) {
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}


// The child's status once it has ended, without waiting; nullopt while it runs.
std::optional<int> ended(pid_t pid) {
    int status = 0;
    while (true) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r == 0) return std::nullopt;
        if (errno != EINTR) return -1;  // not ours to wait for any more: treat as ended
    }
}

void wait_for(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

SpawnSetup::SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    sigset_t all_signals, no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigdefault(&attr, &all_signals);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

SpawnSetup::~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
}

ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const ChildOptions& options) {
    UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null_in.get() < 0 || null_out.get() < 0) throw IoError::from_errno(errno);

    UniqueFd out_read;
    UniqueFd out_write;
    if (options.capture_stdout) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw IoError::from_errno(errno);
        out_read.reset(fds[0]);
        out_write.reset(fds[1]);
        ::fcntl(out_read.get(), F_SETFL, ::fcntl(out_read.get(), F_GETFL) | O_NONBLOCK);
    }
    const int child_out = options.capture_stdout ? out_write.get() : options.inherit_output ? STDOUT_FILENO
                                                                                            : null_out.get();
    const int child_err = options.inherit_output ? STDERR_FILENO : null_out.get();

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, null_in.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, child_out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, child_err, STDERR_FILENO);
    // Nothing of this process beyond the three standard streams reaches the program.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    const std::string program_text = program.string();
    std::vector<std::string> argv_text;
    argv_text.reserve(args.size() + 1);
    argv_text.push_back(program_text);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program_text.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) throw IoError::from_errno(rc);
    out_write.reset();

    ChildResult result;
    const Clock::time_point deadline =
        options.time_limit ? Clock::now() + *options.time_limit : Clock::time_point::max();
    while (true) {
        if (out_read.get() >= 0) {
            pollfd pfd{out_read.get(), POLLIN, 0};
            const int wait_ms = static_cast<int>(options.poll_interval.count());
            if (::poll(&pfd, 1, wait_ms) > 0 && !drain(out_read.get(), result.stdout_bytes)) out_read.reset();
        } else {
            std::this_thread::sleep_for(options.poll_interval);
        }
        if (const std::optional<int> status = ended(pid)) {
            if (*status >= 0 && WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
            break;
        }
        if (Clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            wait_for(pid);
            result.timed_out = true;
            return result;
        }
    }
    // Whatever the child wrote before it ended is still in the pipe. A descendant that keeps
    // the pipe open cannot hold us here: only what is already buffered is taken.
    if (out_read.get() >= 0) drain(out_read.get(), result.stdout_bytes);
    return result;
}

std::filesystem::path file_beside_program(const char* override_env, const char* name) {
    if (const char* over = std::getenv(override_env); over && *over) return over;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path() : self.parent_path()) / name;
}

}  // namespace brevonix::platform
