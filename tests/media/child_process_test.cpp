#include "common/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/io_error.h"
#include "media/thumbnailer.h"
#include "support/temp_dir.h"

namespace brevonix::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gone, or a zombie waiting for a parent that is gone too.
bool process_ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(ChildProcess, CapturesOutputAndExitStatus) {
    ChildOptions options;
    options.capture_stdout = true;
    options.time_limit = 10s;
    const auto run = run_child("/bin/sh", {"-c", "printf 'a b'; head -c 300000 /dev/zero; exit 3"}, options);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_FALSE(run.succeeded());
    EXPECT_FALSE(run.timed_out);
    ASSERT_EQ(run.stdout_bytes.size(), 300003u);  // more than a pipe holds at once
    EXPECT_EQ(run.stdout_bytes.substr(0, 3), "a b");

    // Arguments reach the program as they are: no shell sees them.
    const auto echo = run_child("/bin/echo", {"$HOME", "; true", "*"}, options);
    EXPECT_TRUE(echo.succeeded());
    EXPECT_EQ(echo.stdout_bytes, "$HOME ; true *\n");
}

TEST(ChildProcess, DeadlineKillsTheChildAndWhatItStarted) {
    testing::TempDir dir;
    const fs::path pid_file = dir / "pid";
    ChildOptions options;
    options.time_limit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const auto run = run_child("/bin/sh", {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; wait"}, options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(run.timed_out);
    EXPECT_FALSE(run.exit_code);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);

    const int grandchild = std::stoi(testing::read_file(pid_file));
    const auto wait_until = std::chrono::steady_clock::now() + 2s;
    while (!process_ended(grandchild) && std::chrono::steady_clock::now() < wait_until) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(process_ended(grandchild));
}

// Children are started while other threads of the process allocate and free memory: a start
// that ran code of this process between creating the child and running the program could take
// a lock another thread held at that moment and never get to the program.
TEST(ChildProcess, StartsBesideBusyThreadsNeverHang) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; ++t)
        busy.emplace_back([&stop] {
            std::vector<std::string> keep(64);
            for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
                keep[i % keep.size()] = std::string(64 + i % 4096, 'x');
        });
    std::atomic<int> succeeded{0};
    std::vector<std::thread> starters;
    ChildOptions options;
    options.time_limit = 20s;
    options.poll_interval = 1ms;
    for (int t = 0; t < 4; ++t)
        starters.emplace_back([&] {
            for (int i = 0; i < 60; ++i)
                if (run_child("/bin/true", {}, options).succeeded()) succeeded.fetch_add(1);
        });
    for (auto& s : starters) s.join();
    stop = true;
    for (auto& b : busy) b.join();
    EXPECT_EQ(succeeded.load(), 4 * 60);
}

// Children of this process that ended and were never waited for.
int zombie_children() {
    int zombies = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!stat || !std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state, ppid;
        fields >> state >> ppid;
        if (state == "Z" && ppid == self) ++zombies;
    }
    return zombies;
}

TEST(ChildProcess, NoFailedStartOrFailedRunLeavesAZombie) {
    testing::TempDir dir;
    testing::write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    const int before = zombie_children();
    for (int i = 0; i < 3; ++i) {
        for (const fs::path& program : {fs::path("/nonexistent/tool"), dir / "not-executable", dir.path()})
            EXPECT_THROW(run_child(program, {}, {}), IoError) << program;
        EXPECT_FALSE(run_child("/bin/false", {}, {}).succeeded());
    }
    // The thumbnailer helper missing, or failing.
    for (const char* helper : {"/nonexistent/brevonix-thumbnailer", "/bin/false"}) {
        ::setenv("BREVONIX_THUMBNAILER", helper, 1);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(run_thumbnailer(dir / "in.docx", 128, dir.path(), 5s)) << helper;
    }
    ::unsetenv("BREVONIX_THUMBNAILER");
    EXPECT_EQ(zombie_children() - before, 0);
}

}  // namespace
}  // namespace brevonix::platform
