#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/process/v2/default_launcher.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/io_error.h"
#include "common/unique_fd.h"

namespace brevonix::platform {

namespace bp = boost::process::v2;
using Clock = std::chrono::steady_clock;

namespace {

// Runs in the forked child before exec: a new process group led by the child.
struct NewProcessGroup {
    template <class Launcher>
    bp::error_code on_exec_setup(Launcher&, const bp::filesystem::path&, const char* const*&) {
        if (::setpgid(0, 0) != 0) return bp::error_code(errno, bp::system_category());
        return {};
    }
    // In the forked child when exec failed (the parent has been told why): end at once,
    // without running this process's exit handlers in a copy of it.
    template <class Launcher>
    void on_exec_error(Launcher&, const bp::filesystem::path&, const char* const*&, const bp::error_code&) {
        ::_exit(127);
    }
};

// Waits for a child that was forked but never became the program (exec failed): the
// launcher reports the failure without waiting for it, which would leave a zombie.
void reap(pid_t pid) {
    if (pid <= 0) return;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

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

}  // namespace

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

    boost::asio::io_context ctx;
    bp::error_code ec;
    bp::default_process_launcher launcher;
    bp::process child = launcher(ctx.get_executor(), ec, bp::filesystem::path(program.string()), args,
                                 bp::process_stdio{null_in.get(), child_out, child_err}, NewProcessGroup{});
    if (ec) {
        if (!child.is_open()) reap(launcher.pid);
        throw IoError(ec.value(), ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    }
    out_write.reset();
    const pid_t pid = child.id();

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
        bp::error_code status_ec;
        if (!child.running(status_ec)) {
            if (status_ec) break;
            const int status = child.native_exit_code();
            if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
            break;
        }
        if (Clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            bp::error_code wait_ec;
            child.wait(wait_ec);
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
