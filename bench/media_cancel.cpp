// Cancelling media jobs: eight ffmpeg encodes run side by side through the progress runner,
// each with its partial-output guard, and are cancelled at random times; then a process runs
// eight more and receives SIGTERM, whose guard must end every child within the two-second
// shutdown window.
//
//   bench_media_cancel [rounds]      default: 3
//
// Prints, per round, the slowest and median time from a cancel to its job's answer, and
// whether any child process or partial file was left; then the time from SIGTERM until the
// last ffmpeg of the signalled process was gone. Targets: every cancel answered within 1 s,
// nothing left behind, every child gone within 2 s of SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/signals.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "quiet_shell.h"
#include "media/media_probe.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kJobs = 8;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A slow encode that writes its output from the start.
std::vector<std::string> encode_args(const fs::path& out) {
    return {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=600", "-c:v", "libx264", "-preset", "slow",
            out.string()};
}

bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

int cancel_round(const fs::path& ffmpeg, const fs::path& dir, std::mt19937& rng) {
    std::vector<std::future<Clock::time_point>> jobs;
    for (int i = 0; i < kJobs; ++i) {
        const fs::path out = dir / ("job" + std::to_string(i) + ".mp4");
        jobs.push_back(std::async(std::launch::async, [=] {
            media_tasks::PartialFileGuard guard(out);
            try {
                media_tasks::run_ffmpeg_with_progress(ffmpeg, encode_args(out), 600'000, "tsk_bench_" + std::to_string(i),
                                                      "convert", "bench", nullptr);
            } catch (const AppError&) {
            }
            return Clock::now();
        }));
    }
    std::uniform_int_distribution<int> when(100, 1500);
    std::vector<int> order(kJobs);
    for (int i = 0; i < kJobs; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<double> answers;
    for (int i : order) {
        std::this_thread::sleep_for(std::chrono::milliseconds(when(rng) / kJobs));
        const auto asked = Clock::now();
        if (!media_tasks::global_task_registry().cancel_task("tsk_bench_" + std::to_string(i))) {
            std::fprintf(stderr, "job %d was not running when cancelled\n", i);
            return 1;
        }
        const auto ended = jobs[i].get();
        answers.push_back(std::chrono::duration<double, std::milli>(ended - asked).count());
    }
    std::vector<pid_t> left;
    media_tasks::collect_descendants_unix(::getpid(), left);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    std::sort(answers.begin(), answers.end());
    std::printf("cancel of %d jobs: median %.1f ms, slowest %.1f ms, children left %zu, partial files left %zu\n",
                kJobs, answers[answers.size() / 2], answers.back(), left.size(), files);
    return answers.back() < 1000 && left.empty() && files == 0 ? 0 : 1;
}

// The signalled process: eight jobs and the guard that ends them on SIGTERM.
[[noreturn]] void signalled_child(const fs::path& ffmpeg, const fs::path& dir) {
    static bench::QuietShell shell;
    static auto guard = app::spawn_unix_signal_guard(shell, dir / "config");
    std::vector<std::thread> jobs;
    for (int i = 0; i < kJobs; ++i)
        jobs.emplace_back([=] {
            const fs::path out = dir / ("term" + std::to_string(i) + ".mp4");
            media_tasks::PartialFileGuard partial(out);
            try {
                media_tasks::run_ffmpeg_with_progress(ffmpeg, encode_args(out), 600'000,
                                                      "tsk_term_" + std::to_string(i), "convert", "bench", nullptr);
            } catch (const AppError&) {
            }
        });
    for (;;) ::pause();
}

int sigterm_round(const fs::path& ffmpeg, const fs::path& dir) {
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) signalled_child(ffmpeg, dir);
    std::vector<pid_t> tree;
    for (int i = 0; i < 500; ++i) {
        tree.clear();
        media_tasks::collect_descendants_unix(child, tree);
        if (tree.size() >= kJobs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tree.clear();
    media_tasks::collect_descendants_unix(child, tree);
    const auto sent = Clock::now();
    ::kill(child, SIGTERM);
    while (std::any_of(tree.begin(), tree.end(), running) && ms_since(sent) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double gone = ms_since(sent);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::printf("SIGTERM with %zu children running: all gone after %.1f ms, process ended after %.1f ms\n",
                tree.size(), gone, ms_since(sent));
    return gone < 2000 && tree.size() >= kJobs ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const auto ffmpeg = media_multimodal::find_media_binary("ffmpeg");
    if (!ffmpeg) {
        std::fprintf(stderr, "ffmpeg is required\n");
        return 1;
    }
    char tmpl[] = "/tmp/bench-media-cancel-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    std::mt19937 rng(42);
    int failed = 0;
    for (int r = 0; r < rounds; ++r) failed |= cancel_round(*ffmpeg, dir, rng);
    failed |= sigterm_round(*ffmpeg, dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return failed;
}
