// The ffmpeg progress runner: its leading options, throttled and capped progress events,
// and one error text for a failed, killed or cancelled run. Scripted stand-ins play ffmpeg
// where its output must be exact; the cancellation runs the real one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "common/errors.h"
#include "media/clip_fixtures.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace brevonix::media_tasks {
namespace {

namespace fs = std::filesystem;

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
}

std::vector<codec::json> progress_events(testing::RecordingShell& shell) {
    std::lock_guard lock(shell.mu);
    std::vector<codec::json> out;
    for (const auto& [name, payload] : shell.events)
        if (name == kMediaTaskProgressEvent) out.push_back(payload);
    return out;
}

std::string failure_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(ProgressRunner, PassesLeadingOptionsThenTheJobsArguments) {
    testing::TempDir tmp;
    const fs::path args_file = tmp / "args";
    const auto fake = script(tmp.path(), "ffmpeg", "printf '%s\\n' \"$@\" > '" + args_file.string() + "'");
    testing::RecordingShell shell;
    run_ffmpeg_with_progress(fake, {"-i", "in.mp4", "out.mp4"}, std::nullopt, "tsk_args", "convert", "转换中", &shell);
    std::ifstream in(args_file);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    EXPECT_EQ(args, (std::vector<std::string>{"-y", "-hide_banner", "-loglevel", "error", "-nostats", "-progress",
                                              "pipe:1", "-i", "in.mp4", "out.mp4"}));
    // No duration: only the opening event, and success sends no final one.
    const auto events = progress_events(shell);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["status"], "running");
    EXPECT_EQ(events[0]["percent"], 2.0);
    EXPECT_EQ(events[0]["stage_label"], "转换中");
    EXPECT_TRUE(events[0]["detail"].is_null());
}

TEST(ProgressRunner, ThrottlesToOneEventPer180msAndCapsAt98) {
    testing::TempDir tmp;
    // 10 s of media. The first line is reported at once, the next three within 180 ms are
    // not; after a pause, a value past the end reports 98 %, a negative one 0 %, N/A nothing.
    const auto fake = script(tmp.path(), "ffmpeg",
                             "echo frame=1; echo out_time_us=5000000; echo out_time_us=6000000; "
                             "echo out_time_us=7000000; echo out_time_us=8000000; sleep 0.3; "
                             "echo out_time_us=N/A; echo out_time_us=99000000; sleep 0.3; echo out_time_us=-5");
    testing::RecordingShell shell;
    run_ffmpeg_with_progress(fake, {}, 10'000, "tsk_throttle", "convert", "转换中", &shell);
    const auto events = progress_events(shell);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1]["percent"], 50.0);
    EXPECT_EQ(events[1]["detail"], "50%");
    EXPECT_TRUE(events[1]["eta_secs"].is_null()) << "nothing is estimated in the first half second";
    EXPECT_EQ(events[2]["percent"].get<double>(), static_cast<double>(98.0f));
    EXPECT_EQ(events[2]["detail"], "98%");
    EXPECT_EQ(events[3]["percent"], 0.0);
    for (const auto& e : events) EXPECT_EQ(e["status"], "running");
}

TEST(ProgressRunner, FailuresBecomeOneErrorText) {
    testing::TempDir tmp;
    struct Case {
        const char* body;
        std::string message;
        std::string detail;
    };
    const std::string long_err(1000, 'e');
    const Case cases[] = {
        {"printf '  %s  ' $(printf 'e%.0s' $(seq 1000)) >&2; exit 1",
         "ffmpeg 执行失败：" + long_err.substr(0, 360), long_err.substr(0, 360)},
        {"exit 1", "ffmpeg 执行失败 (exit 1)", ""},
        {"kill -9 $$", "ffmpeg 执行失败 (exit None)", ""},
    };
    for (const auto& c : cases) {
        const auto fake = script(tmp.path(), "ffmpeg", c.body);
        testing::RecordingShell shell;
        EXPECT_EQ(failure_of([&] { run_ffmpeg_with_progress(fake, {}, 1000, "tsk_fail", "convert", "转换中", &shell); }),
                  c.message)
            << c.body;
        const auto events = progress_events(shell);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1]["status"], "error");
        EXPECT_EQ(events[1]["percent"], 0.0);
        EXPECT_EQ(events[1]["detail"], c.detail);
    }
    // A program that cannot be started sends only the opening event.
    testing::RecordingShell shell;
    EXPECT_TRUE(failure_of([&] {
                    run_ffmpeg_with_progress(tmp / "missing", {}, 1000, "tsk_fail", "convert", "转换中", &shell);
                }).starts_with("启动子进程失败 (convert): "));
    EXPECT_EQ(progress_events(shell).size(), 1u);
}

TEST(ProgressRunner, CancelEndsTheRealFfmpegAndLeavesNoPartialFile) {
    testing::TempDir tmp;
    const fs::path out = tmp / "long.mp4";
    testing::RecordingShell shell;
    std::string failure;
    {
        PartialFileGuard guard(out);
        auto job = std::async(std::launch::async, [&] {
            return failure_of([&] {
                run_ffmpeg_with_progress(testing::ffmpeg_path(),
                                         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=600", "-c:v",
                                          "libx264", "-preset", "veryslow", out.string()},
                                         600'000, "tsk_cancel_real", "convert", "转换中", &shell);
            });
        });
        // Cancel once ffmpeg has started writing.
        for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(out));
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(global_task_registry().cancel_task("tsk_cancel_real"));
        failure = job.get();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    }
    EXPECT_EQ(failure, "任务已由用户取消");
    EXPECT_FALSE(fs::exists(out));
    const auto events = progress_events(shell);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["status"], "cancelled");
    EXPECT_EQ(events.back()["stage_label"], "已取消任务并清理半成品");
    EXPECT_EQ(events.back()["percent"], 0.0);
}

}  // namespace
}  // namespace brevonix::media_tasks
