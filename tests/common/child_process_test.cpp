// The launcher every child starts through: what a child inherits (only its standard streams,
// no blocked or ignored signals, a group of its own), that it ends when its parent dies but
// not when the thread that asked for it ends, where its streams and working folder go, and
// exec failures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/child_process.h"
#include "common/io_error.h"
#include "common/unique_fd.h"
#include "support/child_facts.h"
#include "support/temp_dir.h"

extern char** environ;

namespace brevonix::platform {
namespace {

namespace fs = std::filesystem;
using testing::process_running;
using testing::wait_until;

constexpr const char* kHolderFlag = "BREVONIX_TEST_LAUNCH_AND_HOLD";

// Re-executed with kHolderFlag set, this program is the middle one of three generations: it
// starts a sleep through the launcher, reports the sleep's pid on its standard output and
// waits to be killed. It does so before the test framework runs.
[[maybe_unused]] const bool kIsHolder = [] {
    if (!std::getenv(kHolderFlag)) return false;
    ChildPlan plan;
    plan.program = "/bin/sleep";
    plan.args = {"300"};
    const std::string pid = std::to_string(start_child(plan)) + "\n";
    if (::write(STDOUT_FILENO, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) ::_exit(3);
    while (true) ::pause();
}();

// Only 0, 1 and 2 are open in `pid`. Right after the exec the loader may still hold a library
// open for a moment; an inherited descriptor stays for good.
::testing::AssertionResult holds_only_standard_streams(pid_t pid) {
    const std::vector<int> standard{0, 1, 2};
    if (wait_until([&] { return testing::open_descriptors(pid) == standard; }, std::chrono::seconds(2)))
        return ::testing::AssertionSuccess();
    std::string open;
    for (int fd : testing::open_descriptors(pid)) open += " " + std::to_string(fd);
    return ::testing::AssertionFailure() << "open descriptors:" << open;
}

void end_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

// A child that waits half a minute, started on the calling thread.
pid_t start_sleeper() {
    ChildPlan plan;
    plan.program = "/bin/sleep";
    plan.args = {"30"};
    return start_child(plan);
}

TEST(ChildLauncher, AChildHoldsOnlyItsStandardStreamsLeadsItsGroupAndBlocksNothing) {
    // What a careless server leaves open: a listening socket, a file and a pipe without
    // close-on-exec, and this thread's blocked and ignored signals.
    UniqueFd listener(testing::open_inheritable_listener());
    ASSERT_GE(listener.get(), 0);
    UniqueFd file(::open("/proc/self/status", O_RDONLY));
    int raw_pipe[2];
    ASSERT_EQ(::pipe(raw_pipe), 0);
    UniqueFd pipe_read(raw_pipe[0]), pipe_write(raw_pipe[1]);

    sigset_t blocked, previous_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
    struct sigaction ignore {}, previous_pipe {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous_pipe), 0);

    // Started from a thread of its own so that the launcher, if this test starts it, starts
    // with this mask too.
    pid_t pid = -1;
    std::thread([&] { pid = start_sleeper(); }).join();
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    ::sigaction(SIGPIPE, &previous_pipe, nullptr);
    ASSERT_GT(pid, 0);

    EXPECT_TRUE(holds_only_standard_streams(pid));
    EXPECT_EQ(::getpgid(pid), pid);
    EXPECT_EQ(testing::status_field(pid, "SigBlk"), "0000000000000000");
    EXPECT_EQ(testing::status_field(pid, "SigIgn"), "0000000000000000");
    EXPECT_NE(::getsid(pid), pid) << "only a hand-over gets a session of its own";
    end_and_reap(pid);
}

TEST(ChildLauncher, AChildEndsWhenItsParentIsKilled) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kHolderFlag) + "=1");
    Pipe out;
    ChildPlan plan;
    plan.program = "/proc/self/exe";
    plan.environment = env;
    plan.stdout_fd = out.write.get();
    const pid_t holder = start_child(plan);
    out.write.reset();

    // The sleep's pid, once the holder has started it.
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos && ::read(out.read.get(), &c, 1) == 1) line += c;
    const pid_t sleeper = static_cast<pid_t>(std::atol(line.c_str()));
    ASSERT_GT(sleeper, 0) << "the holder reported \"" << line << "\"";
    EXPECT_TRUE(process_running(sleeper));

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    while (::waitpid(holder, nullptr, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(wait_until([&] { return !process_running(sleeper); }, std::chrono::seconds(2)))
        << "the grandchild outlived its parent";
    ::kill(sleeper, SIGKILL);
}

TEST(ChildLauncher, AChildOutlivesTheThreadThatAskedForIt) {
    pid_t pid = -1;
    std::thread([&] { pid = start_sleeper(); }).join();
    ASSERT_GT(pid, 0);
    // A parent-death signal tied to the asking thread would have fired by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(process_running(pid));
    end_and_reap(pid);
}

// A long job's thread runs at a lowered priority; the tools it starts must not get the
// launcher thread's usual one back.
TEST(ChildLauncher, AChildKeepsTheLoweredPriorityOfTheThreadThatAskedForIt) {
    pid_t pid = -1;
    std::thread([&] {
        ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 7), 0);
        pid = start_sleeper();
    }).join();
    ASSERT_GT(pid, 0);
    errno = 0;
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), 7);
    EXPECT_EQ(errno, 0);
    end_and_reap(pid);
}

TEST(ChildLauncher, AHandOverLeadsASessionAndStillInheritsNothing) {
    UniqueFd file(::open("/proc/self/status", O_RDONLY));
    ChildPlan plan;
    plan.program = "/bin/sleep";
    plan.args = {"30"};
    plan.lifetime = ChildLifetime::outlives_studio;
    const pid_t pid = start_child(plan);
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_EQ(::getpgid(pid), pid);
    EXPECT_TRUE(holds_only_standard_streams(pid));
    end_and_reap(pid);
}

TEST(ChildLauncher, StreamsWorkingFolderAndEnvironmentReachTheChild) {
    testing::TempDir dir;
    testing::write_file(dir / "input.txt", "from the file\n");
    UniqueFd input(::open((dir / "input.txt").c_str(), O_RDONLY | O_CLOEXEC));
    Pipe out, err;
    ChildPlan plan;
    plan.program = "/bin/sh";
    plan.args = {"-c", "pwd; cat; echo \"$ONLY\"; echo \"${HOME:-no home}\"; echo problem >&2"};
    plan.environment = std::vector<std::string>{"ONLY=given"};
    plan.stdin_fd = input.get();
    plan.stdout_fd = out.write.get();
    plan.stderr_fd = err.write.get();
    plan.working_dir = dir.path();
    const pid_t pid = start_child(plan);
    out.write.reset();
    err.write.reset();
    EXPECT_EQ(read_all(out.read.get()),
              fs::canonical(dir.path()).string() + "\nfrom the file\ngiven\nno home\n");
    EXPECT_EQ(read_all(err.read.get()), "problem\n");
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ChildLauncher, AStandardStreamOfThisProcessCanFeedAnotherOfTheChild) {
    // This process's descriptor 0 becomes the child's 1 while the child's 0 is /dev/null: the
    // placement of 0 must not overwrite the source of 1 first.
    Pipe out;
    UniqueFd saved_stdin(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    ASSERT_GE(saved_stdin.get(), 0);
    ASSERT_EQ(::dup2(out.write.get(), STDIN_FILENO), STDIN_FILENO);
    ChildPlan plan;
    plan.program = "/bin/echo";
    plan.args = {"through zero"};
    plan.stdout_fd = STDIN_FILENO;
    pid_t pid = -1;
    try {
        pid = start_child(plan);
    } catch (...) {
        ::dup2(saved_stdin.get(), STDIN_FILENO);
        throw;
    }
    ::dup2(saved_stdin.get(), STDIN_FILENO);
    out.write.reset();
    EXPECT_EQ(read_all(out.read.get()), "through zero\n");
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
}

TEST(ChildLauncher, ExecFailuresThrowTheSystemsReasonAndLeaveNoChild) {
    testing::TempDir dir;
    testing::write_file(dir / "not-executable", "#!/bin/sh\n");
    testing::write_file(dir / "garbage", "\x7f" "ELF but not really");
    fs::permissions(dir / "garbage", fs::perms::owner_all);
    struct Case {
        fs::path program;
        std::optional<fs::path> working_dir;
        int error;
    };
    const std::vector<Case> cases = {
        {dir / "missing", std::nullopt, ENOENT},
        {dir / "not-executable", std::nullopt, EACCES},
        {dir.path(), std::nullopt, EACCES},
        {dir / "garbage", std::nullopt, ENOEXEC},
        {"/bin/true", dir / "no-such-folder", ENOENT},
    };
    const std::vector<pid_t> before = testing::children_of_this_process();
    for (const Case& c : cases) {
        ChildPlan plan;
        plan.program = c.program;
        plan.working_dir = c.working_dir;
        try {
            const pid_t pid = start_child(plan);
            end_and_reap(pid);
            ADD_FAILURE() << c.program << " started";
        } catch (const IoError& e) {
            EXPECT_EQ(e.error_number(), c.error) << c.program;
            EXPECT_NE(std::string(e.what()).find(std::strerror(c.error)), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(testing::children_of_this_process(), before) << "a failed start left a child (or zombie) behind";
}

}  // namespace
}  // namespace brevonix::platform
