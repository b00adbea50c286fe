// The next start ends what a studio that died left running: the groups it recorded, and no
// process that only shares a number with them. A studio that ends cleanly leaves no record.
#include "common/child_groups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/child_process.h"
#include "common/unique_fd.h"
#include "support/child_facts.h"
#include "support/temp_dir.h"

namespace brevonix::platform {
namespace {

namespace fs = std::filesystem;
using testing::process_running;

std::string this_boot() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

void append_line(const fs::path& file, const std::string& line) {
    std::ofstream out(file, std::ios::app);
    out << line << "\n";
}

pid_t sleeper(ChildLifetime lifetime = ChildLifetime::ends_with_studio) {
    ChildPlan plan;
    plan.program = "/bin/sleep";
    plan.args = {"300"};
    plan.lifetime = lifetime;
    return start_child(plan);
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

TEST(LeftoverChildGroups, TheGroupsOfADeadStudioEndAndNothingElseDoes) {
    testing::TempDir dir;
    record_child_groups_in(dir.path());
    ASSERT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    const fs::path own_record = fs::directory_iterator(dir.path())->path();

    // A job whose own child has no parent-death signal: the part that outlives a crash.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd out_read(fds[0]), out_write(fds[1]);
    ChildPlan job;
    job.program = "/bin/sh";
    job.args = {"-c", "sleep 300 & echo $!; wait"};
    job.stdout_fd = out_write.get();
    const pid_t job_pid = start_child(job);
    out_write.reset();
    std::string line;
    for (char c = 0; line.find('\n') == std::string::npos && ::read(out_read.get(), &c, 1) == 1;) line += c;
    const pid_t grandchild = static_cast<pid_t>(std::atol(line.c_str()));
    ASSERT_GT(grandchild, 0);

    // The record now reads as one left by a studio that died; a running studio's record
    // (this process's) is made afresh beside it.
    const fs::path dead_record = dir / "child-groups-999999999-1";
    fs::rename(own_record, dead_record);
    record_child_groups_in(dir.path());

    // What shares a number with a recorded group but is not what the studio left: a process
    // whose pid is the group's number but that started at another time, and a group in
    // another session.
    const pid_t reused = sleeper();
    append_line(dead_record, std::to_string(reused) + " " + std::to_string(testing::start_ticks(reused) - 1));
    const pid_t other_session = sleeper(ChildLifetime::outlives_studio);
    append_line(dead_record, std::to_string(other_session) + " " + std::to_string(testing::start_ticks(other_session)));
    // A record of another boot names nothing of this one.
    const fs::path old_boot = dir / "child-groups-999999998-1";
    append_line(old_boot, "not-" + this_boot() + " " + std::to_string(::getsid(0)));
    append_line(old_boot, std::to_string(reused) + " " + std::to_string(testing::start_ticks(reused)));

    EXPECT_EQ(end_leftover_child_groups(dir.path()), 2u) << "the job and its sleep";
    EXPECT_TRUE(testing::wait_until([&] { return !process_running(job_pid) && !process_running(grandchild); }));
    EXPECT_TRUE(process_running(reused));
    EXPECT_TRUE(process_running(other_session));
    EXPECT_FALSE(fs::exists(dead_record));
    EXPECT_FALSE(fs::exists(old_boot));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the running studio's record stays";
    forget_child_groups();
    EXPECT_TRUE(fs::is_empty(dir.path())) << "a studio that ends cleanly leaves no record";

    kill_and_reap(job_pid);
    ::kill(grandchild, SIGKILL);
    kill_and_reap(reused);
    kill_and_reap(other_session);
}

}  // namespace
}  // namespace brevonix::platform
