#pragma once
// A private X display and session bus for the tests of one program: Xvfb on a free display
// number and a dbus-daemon, both started before the first test and ended after the last. The
// tests are skipped only when Xvfb is not installed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace brevonix::testing {

inline std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// Starts `argv` with its standard output on a pipe; returns the child and the pipe's read end.
inline std::pair<pid_t, int> spawn_with_output(const std::vector<std::string>& argv, int output_fd_in_child) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, -1};
    pid_t pid = ::fork();
    if (pid == 0) {
        // The display and the bus end with the test program, however it ends, and keep the
        // test's own output free of their chatter.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(fds[1], output_fd_in_child);
        if (fds[1] != output_fd_in_child) ::close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

inline std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

class DisplaySession : public ::testing::Environment {
public:
    void SetUp() override {
        std::string xvfb = find_program("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        auto [xvfb_pid, x_out] = spawn_with_output({xvfb, "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, 3);
        ASSERT_GT(xvfb_pid, 0);
        std::string display = read_line(x_out);
        ::close(x_out);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);

        std::string dbus = find_program("dbus-daemon");
        ASSERT_FALSE(dbus.empty()) << "dbus-daemon is not installed";
        auto [dbus_pid, d_out] = spawn_with_output({dbus, "--session", "--nofork", "--print-address=1"}, 1);
        ASSERT_GT(dbus_pid, 0);
        std::string address = read_line(d_out);
        ::close(d_out);
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // Nothing to do at the end: the display and the bus receive SIGTERM when this program
    // ends. Ending them earlier would end the program with them (GTK exits when its display
    // goes, GDBus raises SIGTERM when its session bus goes) and spoil its exit status.
    void TearDown() override {}
};

}  // namespace brevonix::testing
