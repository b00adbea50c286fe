#include "common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/child_groups.h"
#include "common/io_error.h"
#include "common/unique_fd.h"

extern char** environ;

namespace brevonix::platform {

using Clock = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------------------------------------
// The launcher
//
// posix_spawn cannot give a child a parent-death signal, so children are started the way it
// starts them itself: a clone that shares this process's memory and suspends the caller until
// the child has called execve or exited, running on a stack of its own. Until execve the child
// makes raw system calls only: it runs in this process's memory while other threads hold
// whatever locks they hold, and the sanitizers' interceptors must not be entered.

// Everything the child reads, prepared beforehand by the thread that asked for it.
struct ChildImage {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* working_dir = nullptr;
    int streams[3] = {-1, -1, -1};
    bool parent_death_signal = true;
    // The asking thread's nice value: a child of a long job's lowered thread stays lowered,
    // though the launcher thread that makes it runs at the usual priority.
    int nice = 0;
    pid_t parent = 0;
    // Written by the child when it cannot exec; read once the clone has returned.
    volatile int error = 0;
};

// The kernel's own signal action record (rt_sigaction takes this, not glibc's).
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};
constexpr unsigned long kKernelSigsetBytes = sizeof(unsigned long);
constexpr int kLastSignal = 64;

[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void child_fail(ChildImage* image, int err) {
    image->error = err != 0 ? err : EINVAL;
    for (;;) ::syscall(SYS_exit_group, 127);
}

__attribute__((no_sanitize("address", "undefined"))) int child_main(void* arg) {
    ChildImage* image = static_cast<ChildImage*>(arg);

    // Every disposition back to the default before anything is unblocked: a handler of the
    // studio must never run in this copy that shares its memory, and an ignored SIGPIPE must
    // not reach the program.
    KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig <= kLastSignal; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, kKernelSigsetBytes);
    unsigned long no_signals = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, kKernelSigsetBytes);

    if (image->parent_death_signal) {
        if (::syscall(SYS_setpgid, 0, 0) != 0) child_fail(image, errno);
        if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) child_fail(image, errno);
        // The studio died before the signal was armed: nobody would end this child.
        if (::syscall(SYS_getppid) != image->parent) ::syscall(SYS_exit_group, 127);
    } else if (::syscall(SYS_setsid) < 0) {
        child_fail(image, errno);
    }

    // A source that is itself one of 0..2 is first moved up, so that no placement overwrites
    // a stream another one still has to take.
    int source[3] = {image->streams[0], image->streams[1], image->streams[2]};
    for (int i = 0; i < 3; ++i) {
        if (source[i] < 3 && source[i] != i) {
            const long moved = ::syscall(SYS_fcntl, source[i], F_DUPFD_CLOEXEC, 3);
            if (moved < 0) child_fail(image, errno);
            source[i] = static_cast<int>(moved);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const long rc = source[i] == i ? ::syscall(SYS_fcntl, i, F_SETFD, 0) : ::syscall(SYS_dup3, source[i], i, 0);
        if (rc < 0) child_fail(image, errno);
    }
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        // Kernels before 5.9: every descriptor up to the soft limit, one by one.
        struct rlimit limit {};
        unsigned long last = 65536;
        if (::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            last = limit.rlim_cur;
        for (unsigned long fd = 3; fd < last; ++fd) ::syscall(SYS_close, fd);
    }
    if (image->nice > 0) ::syscall(SYS_setpriority, PRIO_PROCESS, 0, image->nice);
    if (image->working_dir && ::syscall(SYS_chdir, image->working_dir) != 0) child_fail(image, errno);
    ::syscall(SYS_execve, image->path, image->argv, image->envp);
    child_fail(image, errno);
}

// One start handed to the launcher thread.
struct LaunchRequest {
    ChildImage* image;
    pid_t pid = -1;
    int error = 0;
    bool done = false;
};

// The one thread that starts every child. A parent-death signal fires when the thread that
// made the child ends, not the process: this thread lives as long as the process, so a child
// ends exactly when the studio does, whichever thread asked for it.
class Launcher {
public:
    static Launcher& instance() {
        std::lock_guard lock(current_mu_);
        if (!current_) {
            // A forked copy of this process has no launcher thread: it gets one of its own.
            if (!fork_handlers_installed_) {
                ::pthread_atfork([] { current_mu_.lock(); }, [] { current_mu_.unlock(); },
                                 [] {
                                     abandoned_ = current_;
                                     current_ = nullptr;
                                     current_mu_.unlock();
                                 });
                fork_handlers_installed_ = true;
            }
            // Never destroyed: the thread waits on it until the process ends.
            current_ = new Launcher();
        }
        return *current_;
    }

    // Blocks until the launcher has started the child or failed to.
    void run(LaunchRequest& request) {
        std::unique_lock lock(mu_);
        queue_.push_back(&request);
        work_.notify_one();
        done_.wait(lock, [&] { return request.done; });
    }

private:
    static constexpr std::size_t kStackBytes = 64 * 1024;
    static constexpr std::size_t kGuardBytes = 4096;

    Launcher() {
        // The child's stack, with a guard page below it; reused, as only one child starts at a time.
        void* area = ::mmap(nullptr, kStackBytes + kGuardBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (area == MAP_FAILED) throw IoError::from_errno(errno);
        ::mprotect(area, kGuardBytes, PROT_NONE);
        stack_top_ = static_cast<char*>(area) + kGuardBytes + kStackBytes;
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error& e) {
            ::munmap(area, kStackBytes + kGuardBytes);
            throw IoError::from_errno(e.code().value());
        }
    }

    void serve() {
        while (true) {
            LaunchRequest* request = nullptr;
            {
                std::unique_lock lock(mu_);
                work_.wait(lock, [&] { return !queue_.empty(); });
                request = queue_.front();
                queue_.pop_front();
            }
            launch(*request);
            {
                std::lock_guard lock(mu_);
                request->done = true;
            }
            done_.notify_all();
        }
    }

    void launch(LaunchRequest& request) {
        ChildImage& image = *request.image;
        image.parent = ::getpid();
        image.error = 0;
        // Everything blocked, glibc's own signals too, so that no handler runs in the child
        // before it has reset them; the child starts with this mask.
        unsigned long all_signals = ~0UL;
        unsigned long previous = 0;
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all_signals, &previous, kKernelSigsetBytes);
        const pid_t pid = ::clone(child_main, stack_top_, CLONE_VM | CLONE_VFORK | SIGCHLD, &image);
        const int clone_error = errno;
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, kKernelSigsetBytes);
        if (pid < 0) {
            request.error = clone_error;
            return;
        }
        if (const int err = image.error; err != 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            request.error = err;
            return;
        }
        request.pid = pid;
    }

    static inline std::mutex current_mu_;
    static inline Launcher* current_ = nullptr;
    // The launcher of the process this one was forked from, kept reachable rather than freed:
    // its mutex may have been copied locked.
    static inline Launcher* abandoned_ = nullptr;
    static inline bool fork_handlers_installed_ = false;

    std::mutex mu_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<LaunchRequest*> queue_;
    char* stack_top_ = nullptr;
};

// NUL-terminated pointer arrays over owned text.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

void prepare_child_launcher() { (void)Launcher::instance(); }

pid_t start_child(const ChildPlan& plan) {
    std::filesystem::path program = plan.program;
    // The program is named relative to this process's folder, not to the child's.
    if (plan.working_dir && program.is_relative()) program = std::filesystem::absolute(program);
    std::vector<std::string> argv_text;
    argv_text.reserve(plan.args.size() + 1);
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), plan.args.begin(), plan.args.end());
    std::vector<char*> argv = pointers_to(argv_text);
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    if (plan.environment) {
        env_text = *plan.environment;
        envp = pointers_to(env_text);
    }
    const std::string dir_text = plan.working_dir ? plan.working_dir->string() : std::string();

    UniqueFd null_fd;
    if (plan.stdin_fd < 0 || plan.stdout_fd < 0 || plan.stderr_fd < 0) {
        null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (null_fd.get() < 0) throw IoError::from_errno(errno);
    }
    const auto stream = [&](int fd) { return fd >= 0 ? fd : null_fd.get(); };

    ChildImage image;
    image.path = argv_text.front().c_str();
    image.argv = argv.data();
    image.envp = plan.environment ? envp.data() : environ;
    image.working_dir = plan.working_dir ? dir_text.c_str() : nullptr;
    image.streams[0] = stream(plan.stdin_fd);
    image.streams[1] = stream(plan.stdout_fd);
    image.streams[2] = stream(plan.stderr_fd);
    image.parent_death_signal = plan.lifetime == ChildLifetime::ends_with_studio;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    image.nice = errno == 0 ? nice : 0;

    LaunchRequest request{&image};
    Launcher::instance().run(request);
    if (request.error != 0) throw IoError::from_errno(request.error);
    if (plan.lifetime == ChildLifetime::ends_with_studio) note_child_group(request.pid);
    return request.pid;
}

namespace {

// Reads what is available into `out`, keeping at most `cap` bytes (the rest is read and
// dropped); false at end of output or on a read error.
bool drain(int fd, std::string& out, std::size_t cap, bool& truncated) {
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            const std::size_t room = out.size() < cap ? cap - out.size() : 0;
            const std::size_t take = std::min(room, static_cast<std::size_t>(n));
            out.append(buf, take);
            if (take < static_cast<std::size_t>(n)) truncated = true;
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

// A pipe whose read end this process keeps, non-blocking, and whose write end the child gets.
struct CapturePipe {
    UniqueFd read_end;
    UniqueFd write_end;

    void open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw IoError::from_errno(errno);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
        ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);
    }
};

}  // namespace

ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const ChildOptions& options) {
    CapturePipe out;
    CapturePipe err;
    if (options.capture_stdout) out.open();
    if (options.capture_stderr) err.open();
    ChildPlan plan;
    plan.program = program;
    plan.args = args;
    plan.environment = options.environment;
    plan.stdout_fd = options.capture_stdout ? out.write_end.get() : options.inherit_output ? STDOUT_FILENO : -1;
    plan.stderr_fd = options.capture_stderr ? err.write_end.get() : options.inherit_output ? STDERR_FILENO : -1;
    const pid_t pid = start_child(plan);
    out.write_end.reset();
    err.write_end.reset();

    ChildResult result;
    const std::size_t cap = options.max_output_bytes;
    const auto read_streams = [&](int wait_ms) {
        pollfd pfds[2];
        std::string* sinks[2];
        UniqueFd* owners[2];
        nfds_t n = 0;
        for (auto [pipe, sink] : {std::pair{&out, &result.stdout_bytes}, std::pair{&err, &result.stderr_bytes}}) {
            if (pipe->read_end.get() < 0) continue;
            pfds[n] = pollfd{pipe->read_end.get(), POLLIN, 0};
            sinks[n] = sink;
            owners[n] = &pipe->read_end;
            ++n;
        }
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
            return;
        }
        if (::poll(pfds, n, wait_ms) <= 0) return;
        for (nfds_t i = 0; i < n; ++i)
            if (pfds[i].revents != 0 && !drain(pfds[i].fd, *sinks[i], cap, result.output_truncated))
                owners[i]->reset();
    };
    const Clock::time_point deadline =
        options.time_limit ? Clock::now() + *options.time_limit : Clock::time_point::max();
    while (true) {
        read_streams(static_cast<int>(options.poll_interval.count()));
        if (const std::optional<int> status = ended(pid)) {
            if (*status >= 0 && WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
            if (*status >= 0 && WIFSIGNALED(*status)) result.term_signal = WTERMSIG(*status);
            break;
        }
        if (Clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            wait_for(pid);
            result.timed_out = true;
            return result;
        }
    }
    // Whatever the child wrote before it ended is still in the pipes. A descendant that keeps
    // a pipe open cannot hold us here: only what is already buffered is taken.
    if (out.read_end.get() >= 0) drain(out.read_end.get(), result.stdout_bytes, cap, result.output_truncated);
    if (err.read_end.get() >= 0) drain(err.read_end.get(), result.stderr_bytes, cap, result.output_truncated);
    return result;
}
std::filesystem::path file_beside_program(const char* override_env, const char* name) {
    if (const char* over = std::getenv(override_env); over && *over) return over;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path() : self.parent_path()) / name;
}

}  // namespace brevonix::platform
