// The task registry and tracked children: cancellation, whole-tree kills read from /proc,
// release on every path, and the partial-output guard.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/errors.h"
#include "media_tasks/task_registry.h"
#include "support/child_facts.h"
#include "support/temp_dir.h"

namespace brevonix::media_tasks {
namespace {

namespace fs = std::filesystem;

// Running (not a zombie, not gone).
bool alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stat.empty()) return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A shell that starts a shell that starts a sleep: three levels.
TrackedProc spawn_three_levels(const std::string& task_id) {
    return TrackedProc::spawn(
        ChildCommand{"/bin/sh", {"-c", "/bin/sh -c 'sleep 30 & wait' & wait"}, false, false}, task_id, "tree");
}

TEST(MediaTaskRegistry, UnknownIdsAreNotCancelled) {
    EXPECT_FALSE(global_task_registry().cancel_task("tsk_nobody"));
}

TEST(MediaTaskRegistry, ThreeLevelTreeIsKilledDeepestFirstAndNothingRemains) {
    auto proc = spawn_three_levels("tsk_tree");
    std::vector<pid_t> tree;
    ASSERT_TRUE(wait_until([&] {
        tree.clear();
        collect_descendants_unix(proc.pid(), tree);
        return tree.size() == 2;
    })) << "found " << tree.size() << " descendants";
    // Post-order: the sleep (grandchild) before its shell (child).
    std::vector<pid_t> below_child;
    collect_descendants_unix(tree[1], below_child);
    EXPECT_EQ(below_child, std::vector<pid_t>{tree[0]});

    EXPECT_TRUE(global_task_registry().cancel_task("tsk_tree"));
    EXPECT_TRUE(proc.cancelled());
    const auto status = proc.wait();
    EXPECT_FALSE(status.code.has_value()) << "ended by a signal";
    for (pid_t p : tree) EXPECT_TRUE(wait_until([&] { return !alive(p); })) << p << " survived";
    EXPECT_FALSE(global_task_registry().cancel_task("tsk_tree")) << "a finished task is unregistered";
}

TEST(MediaTaskRegistry, CancelTwiceThenReplaceAndKillAll) {
    auto first = TrackedProc::spawn(ChildCommand{"/bin/sleep", {"30"}, false, false}, "tsk_twice", "sleep");
    EXPECT_TRUE(global_task_registry().cancel_task("tsk_twice"));
    EXPECT_TRUE(global_task_registry().cancel_task("tsk_twice"));
    (void)first.wait();

    // A second registration under one id joins the first's entry (one cancel flag, the newer
    // child's tree); kill_all reaches what is left.
    auto a = TrackedProc::spawn(ChildCommand{"/bin/sleep", {"30"}, false, false}, "tsk_same", "sleep");
    auto b = TrackedProc::spawn(ChildCommand{"/bin/sleep", {"30"}, false, false}, "tsk_same", "sleep");
    auto c = TrackedProc::spawn(ChildCommand{"/bin/sleep", {"30"}, false, false}, "tsk_other", "sleep");
    const std::size_t before = global_task_registry().size();
    global_task_registry().kill_all();
    EXPECT_EQ(global_task_registry().size(), 0u);
    EXPECT_GE(before, 2u);
    EXPECT_TRUE(a.cancelled()) << "both children of one id share its flag";
    EXPECT_TRUE(b.cancelled());
    EXPECT_TRUE(c.cancelled());
    (void)b.wait();
    (void)c.wait();
    // `a` is still running; releasing it kills it.
}

// A job of several children in turn: a cancel while none runs is kept for the job, the next
// child starts cancelled and ends at once, and the id goes with the job.
TEST(MediaTaskRegistry, AHeldIdTakesACancelBetweenChildren) {
    {
        const TaskHold hold("tsk_steps", "steps");
        auto first = TrackedProc::spawn(ChildCommand{"/bin/true", {}, false, false}, "tsk_steps", "step");
        EXPECT_TRUE(first.wait().success());
        EXPECT_FALSE(hold.cancelled());

        EXPECT_TRUE(global_task_registry().cancel_task("tsk_steps")) << "no child runs, but the job does";
        EXPECT_TRUE(hold.cancelled());
        const auto started = std::chrono::steady_clock::now();
        auto second = TrackedProc::spawn(ChildCommand{"/bin/sleep", {"30"}, false, false}, "tsk_steps", "step");
        EXPECT_TRUE(second.cancelled());
        EXPECT_FALSE(second.wait().code.has_value()) << "killed by a signal";
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_TRUE(global_task_registry().cancel_task("tsk_steps")) << "still held by the job";
    }
    EXPECT_FALSE(global_task_registry().cancel_task("tsk_steps"));
}

TEST(MediaTaskRegistry, ReleasingAnUnfinishedChildKillsItsTreeAndUnregisters) {
    pid_t root = 0;
    std::vector<pid_t> tree;
    {
        auto proc = spawn_three_levels("tsk_dropped");
        root = proc.pid();
        ASSERT_TRUE(wait_until([&] {
            tree.clear();
            collect_descendants_unix(root, tree);
            return tree.size() == 2;
        }));
    }
    EXPECT_FALSE(alive(root));
    for (pid_t p : tree) EXPECT_TRUE(wait_until([&] { return !alive(p); }));
    EXPECT_FALSE(global_task_registry().cancel_task("tsk_dropped"));
}

TEST(MediaTaskRegistry, AMediaJobHoldsNoneOfTheStudiosDescriptors) {
    // The studio's sockets are not opened close-on-exec: a job's ffmpeg must not hold the port.
    UniqueFd listener(testing::open_inheritable_listener());
    ASSERT_GE(listener.get(), 0);
    UniqueFd file(::open("/proc/self/status", O_RDONLY));

    auto proc = TrackedProc::spawn(
        ChildCommand{"/usr/bin/ffmpeg",
                     {"-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                      "sine=duration=30", "-f", "null", "-"},
                     false,
                     true},
        "tsk_fds", "encode");
    // Right after the exec the loader may still hold a library open for a moment; an
    // inherited descriptor stays for good.
    const std::vector<int> standard{0, 1, 2};
    EXPECT_TRUE(wait_until([&] { return testing::open_descriptors(proc.pid()) == standard; }, std::chrono::seconds(2)))
        << testing::open_descriptors(proc.pid()).size() << " descriptors open";
    EXPECT_EQ(::getpgid(proc.pid()), proc.pid());
    EXPECT_EQ(testing::status_field(proc.pid(), "SigBlk"), "0000000000000000");
    EXPECT_TRUE(global_task_registry().cancel_task("tsk_fds"));
    EXPECT_FALSE(proc.wait().code.has_value());
}

TEST(MediaTaskRegistry, SpawnFailureNamesTheLabelAndRegistersNothing) {
    try {
        (void)TrackedProc::spawn(ChildCommand{"/nonexistent/ffmpeg", {}, false, false}, "tsk_missing", "burn_subtitles");
        FAIL() << "spawn succeeded";
    } catch (const AppError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("启动子进程失败 (burn_subtitles): ")) << e.what();
    }
    EXPECT_FALSE(global_task_registry().cancel_task("tsk_missing"));
}

TEST(MediaTaskRegistry, ChildrenReadNothingAndWriteOnlyWhatIsCaptured) {
    auto proc = TrackedProc::spawn(ChildCommand{"/bin/sh", {"-c", "cat; echo out; echo err >&2"}, true, true},
                                   "tsk_io", "io");
    UniqueFd out = proc.take_stdout();
    UniqueFd err = proc.take_stderr();
    EXPECT_EQ(read_pipe_to_end(out.get()), "out\n") << "standard input is /dev/null, so cat ends at once";
    EXPECT_EQ(read_pipe_to_end(err.get()), "err\n");
    EXPECT_EQ(proc.wait().code, 0);
    EXPECT_THROW((void)proc.wait(), AppError);
}

TEST(MediaTaskRegistry, LinesAreSplitAndBadBytesReplaced) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string long_line(9000, 'x');
    const std::string input = "a\r\n" + long_line + "\nbad \xff byte\nlast";
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    LineReader reader(fds[0]);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    ::close(fds[0]);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], long_line);
    EXPECT_EQ(lines[2], "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(lines[3], "last");
}

TEST(PartialFileGuard, RemovesFilesAndFoldersUnlessKept) {
    testing::TempDir tmp;
    const fs::path file = tmp / "out.mp4";
    const fs::path folder = tmp / "frames";
    const fs::path kept = tmp / "kept.mp4";
    std::ofstream(file) << "half";
    fs::create_directories(folder / "deep");
    std::ofstream(folder / "deep" / "f.png") << "x";
    std::ofstream(kept) << "done";
    {
        PartialFileGuard a(file), b(folder), c(tmp / "never-made.mp4"), d(kept);
        d.keep();
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
}  // namespace brevonix::media_tasks
