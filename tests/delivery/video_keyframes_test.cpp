#include "delivery/video_keyframes.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "media/clip_fixtures.h"
#include "media/image_inspect.h"
#include "support/temp_dir.h"

namespace brevonix::share_ai {
namespace {

namespace fs = std::filesystem;

std::vector<double> times_of(const std::vector<VideoSamplePoint>& samples, unsigned n, double duration) {
    return select_scene_keyframe_timestamps(samples, n, duration);
}

void expect_times(const std::vector<double>& got, const std::vector<double>& want, const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << name << " #" << i;
}

TEST(SceneAnalysis, ParsesFramesAndTheirStatistics) {
    const std::string output =
        "frame:0    pts:0       pts_time:0\r\n"
        "lavfi.scene_score=0.000000\r\n"
        "lavfi.signalstats.YMIN=16\n"
        "lavfi.signalstats.YAVG=101.5\n"
        "  frame:1    pts:512     pts_time:0.25  \n"
        "lavfi.scene_score=0.431\n"
        "lavfi.signalstats.YAVG=not-a-number\n"
        "frame:2    pts:x       pts_time:soon\n"     // a time that does not parse: its lines are dropped
        "lavfi.scene_score=0.9\n"
        "lavfi.signalstats.YAVG=7\n"
        "frame:3 without a time\n"                   // no time marker: not a frame line
        "frame:4    pts:1       pts_time:\n"         // nothing after the marker reads as 0
        "lavfi.signalstats.YAVG=  240 \n"
        "frame:5 pts_time:1.5";                      // the last line may lack its line feed
    const std::vector<VideoSamplePoint> want = {
        {0.0, 0.0, 101.5}, {0.25, 0.431, 128.0}, {0.0, 0.0, 240.0}, {1.5, 0.0, 128.0}};
    EXPECT_EQ(parse_scene_signalstats_output(output), want);
    EXPECT_TRUE(parse_scene_signalstats_output("").empty());
    EXPECT_TRUE(parse_scene_signalstats_output("lavfi.scene_score=0.5\nlavfi.signalstats.YAVG=3\n").empty());
}

TEST(SceneAnalysis, WithoutSamplesTheMiddlesOfEqualSegments) {
    expect_times(times_of({}, 4, 10.0), {1.25, 3.75, 6.25, 8.75}, "ten seconds, four frames");
    expect_times(times_of({}, 0, 10.0), {5.0}, "a count of 0 gives one");
    EXPECT_EQ(times_of({}, 50, 10.0).size(), kMaxKeyframes);
    expect_times(times_of({}, 2, 0.1), {0.125, 0.375}, "at least half a second");
}

TEST(SceneAnalysis, ChoosesAMomentPerSegment) {
    const auto s = [](double t, double score, double yavg) { return VideoSamplePoint{t, score, yavg}; };
    struct Case {
        const char* name;
        std::vector<VideoSamplePoint> samples;
        unsigned n;
        double duration;
        std::vector<double> want;
    };
    const Case cases[] = {
        {"no cut: the sample nearest the middle",
         {s(0.0, 0.05, 100), s(1.0, 0.11, 100), s(1.5, 0.0, 100), s(2.75, 0.0, 100)}, 1, 3.0, {1.5}},
        {"a cut at 4.0 s in 3.0..6.0 aims half a second after it",
         {s(3.0, 0, 100), s(4.0, 0.5, 100), s(4.25, 0, 100), s(4.5, 0, 100), s(5.0, 0, 100)}, 2, 6.0, {3.0, 4.5}},
        {"a cut near the segment's end aims just inside it",
         {s(0.5, 0, 100), s(2.9, 0.8, 100), s(2.95, 0, 100)}, 1, 3.0, {2.95}},
        {"equal scores: the last one is the peak", {s(0.0, 0.3, 100), s(1.0, 0.3, 100), s(1.5, 0, 100)}, 1, 4.0, {1.5}},
        {"nearly black or white frames are avoided", {s(1.5, 0, 10), s(0.5, 0, 60), s(2.5, 0, 245)}, 1, 3.0, {0.5}},
        {"the bounds 16 and 240 count as nearly black and white",
         {s(1.5, 0, 240), s(1.4, 0, 16), s(0.1, 0, 200)}, 1, 3.0, {0.1}},
        {"all dark or bright: the luma closest to 128", {s(1.5, 0, 250), s(0.2, 0, 10), s(2.5, 0, 240)}, 1, 3.0,
         {2.5}},
        {"equally close luma: the first", {s(0.4, 0, 16), s(2.0, 0, 240)}, 1, 3.0, {0.4}},
        {"equally close to the target: the first", {s(1.0, 0, 100), s(2.0, 0, 100)}, 1, 3.0, {1.0}},
        {"empty segments give their middles, never past duration - 0.1", {s(0.0, 0, 100)}, 4, 0.5,
         {0.0, 0.1875, 0.3125, 0.4}},
        {"a chosen time past the end is lowered to duration - 0.05", {s(10.0005, 0, 100)}, 2, 10.0, {2.5, 9.95}},
    };
    for (const auto& c : cases) expect_times(times_of(c.samples, c.n, c.duration), c.want, c.name);
}

TEST(SceneAnalysis, KeyframeFileNames) {
    EXPECT_EQ(keyframe_file_name(3, 12.5), "frame_03_12500ms.jpg");
    EXPECT_EQ(keyframe_file_name(12, 0.0), "frame_12_0ms.jpg");
    EXPECT_EQ(keyframe_file_name(1, 1.2349), "frame_01_1234ms.jpg");
}

TEST(VideoKeyframes, ExtractsScaledJpegFramesWithFfmpeg) {
    testing::TempDir tmp;
    const fs::path clip = tmp / "clip.mp4";
    testing::make_clip(clip, 1600, 900, 3.0, false, "8");
    const fs::path frames = tmp / "pack" / "frames";

    // No duration given: ffprobe tells it, and the three frames fall in thirds of it.
    const auto files = extract_video_keyframes(clip, frames, std::nullopt, 3);
    ASSERT_EQ(files.size(), 3u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].parent_path(), frames);
        const std::string name = files[i].filename().string();
        EXPECT_EQ(name.rfind("frame_0" + std::to_string(i + 1) + "_", 0), 0u) << name;
        const std::string bytes = testing::read_file(files[i]);
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF") << name;
        const auto image = media::inspect_and_prepare_image(bytes, "image/jpeg", {});
        EXPECT_EQ(image.width, 1280u) << "longest side at most 1280, aspect kept";
        EXPECT_EQ(image.height, 720u);
    }
    const auto ms = [](const fs::path& p) {
        const std::string name = p.filename().string();
        return std::stoul(name.substr(9, name.size() - 15));
    };
    EXPECT_LT(ms(files[0]), 1000u);
    EXPECT_GE(ms(files[2]), 2000u);
    EXPECT_LT(ms(files[2]), 3000u);
}

TEST(VideoKeyframes, UnreadableVideoGivesNoFramesAndAnUncreatableFolderFails) {
    testing::TempDir tmp;
    testing::write_file(tmp / "broken.mp4", "not a video at all");
    EXPECT_TRUE(extract_video_keyframes(tmp / "broken.mp4", tmp / "frames", 4000, 2).empty());
    EXPECT_TRUE(fs::is_directory(tmp / "frames"));

    testing::write_file(tmp / "file", "x");
    try {
        extract_video_keyframes(tmp / "broken.mp4", tmp / "file" / "frames", 4000, 2);
        ADD_FAILURE() << "a folder under a file cannot be made";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("无法创建关键帧目录：", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace brevonix::share_ai
