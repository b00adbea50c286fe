#pragma once
// Short clips made by ffmpeg from its lavfi test sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "media/media_probe.h"

namespace brevonix::testing {

inline std::filesystem::path ffmpeg_path() {
    const auto ffmpeg = media_multimodal::find_media_binary("ffmpeg");
    if (!ffmpeg) ADD_FAILURE() << "ffmpeg is required by these tests";
    return ffmpeg.value_or("ffmpeg");
}

// Runs ffmpeg with `args` (after "-y -loglevel error"); the test fails when it does.
inline void run_ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-y", "-loglevel", "error"};
    all.insert(all.end(), args.begin(), args.end());
    platform::ChildOptions options;
    options.time_limit = std::chrono::seconds(60);
    const auto run = platform::run_child(ffmpeg_path(), all, options);
    ASSERT_TRUE(run.succeeded()) << "ffmpeg failed to make a fixture";
}

// A test-pattern clip of the given size and length, optionally with a sine tone.
inline void make_clip(const std::filesystem::path& out, int w, int h, double seconds, bool with_audio,
                      const std::string& rate = "25") {
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=" + rate +
                                         ":duration=" + std::to_string(seconds)};
    if (with_audio) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
        args.insert(args.end(), {"-c:a", "aac", "-shortest"});
    }
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", out.string()});
    run_ffmpeg(args);
}

}  // namespace brevonix::testing
