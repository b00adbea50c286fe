// Edits check what ffmpeg made before it reaches the vault: the verdicts on a summary, the
// summary read from ffprobe's answer, and the two faults seen with real files (a cut past the
// end, a lossless join of a MOV and an MKV).
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "editing/media_concat.h"
#include "editing/media_trim.h"
#include "editing/output_check.h"
#include "media/clip_fixtures.h"
#include "media/media_probe.h"
#include "support/temp_dir.h"

namespace brevonix::vault_editing {
namespace {

namespace fs = std::filesystem;
using media_multimodal::StreamSummary;

TEST(OutputCheck, VerdictsOnWhatTheResultHolds) {
    const OutputExpectation av{.video = true, .audio = true, .duration_ms = 10000, .fps = 25};
    struct Case {
        const char* name;
        std::optional<StreamSummary> got;
        OutputExpectation want;
        std::optional<std::string> fault;
    };
    const Case cases[] = {
        {"unreadable", std::nullopt, av, "结果文件无法读取"},
        {"no streams (a cut past the end)", StreamSummary{0, 0, std::nullopt, std::nullopt}, {}, "结果不含任何音视频流"},
        {"sound lost", StreamSummary{1, 0, 10000, 25}, av, "结果缺少音轨"},
        {"picture lost", StreamSummary{0, 1, 10000, std::nullopt}, av, "结果缺少视频画面"},
        {"half the length", StreamSummary{1, 1, 5000, 25}, av, "结果时长 5.00 秒，应约为 10.00 秒"},
        {"too long", StreamSummary{1, 1, 10600, 25}, av, "结果时长 10.60 秒，应约为 10.00 秒"},
        {"within the slack", StreamSummary{1, 1, 10499, 25.5f}, av, std::nullopt},
        {"length unknown", StreamSummary{1, 1, std::nullopt, 25}, av, "结果的时长无法读取"},
        {"twice the rate", StreamSummary{1, 1, 10000, 50}, av, "结果帧率 50.00，应约为 25.00"},
        {"extra streams are allowed", StreamSummary{1, 2, 10000, 25}, {.audio = true, .duration_ms = 10000},
         std::nullopt},
        {"nothing asked but streams", StreamSummary{0, 1, 3, std::nullopt}, {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(output_fault(c.got, c.want), c.fault) << c.name;
    // Long results may be off by 5 %: a join of many clips gains a frame at every boundary.
    EXPECT_EQ(duration_slack_ms(2000), 500u);
    EXPECT_EQ(duration_slack_ms(60000), 3000u);
}

TEST(OutputCheck, SummaryFromTheProbersAnswer) {
    const auto s = media_multimodal::parse_stream_summary_json(R"({"streams":[
        {"codec_type":"audio","duration":"3.5","disposition":{"attached_pic":0}},
        {"codec_type":"video","avg_frame_rate":"0/0","duration":"0.04","disposition":{"attached_pic":1}},
        {"codec_type":"video","avg_frame_rate":"30000/1001","duration":"3.2","disposition":{"attached_pic":0}},
        {"codec_type":"subtitle","duration":"99"}],"format":{}})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->video_streams, 1u);  // the cover picture is no picture stream
    EXPECT_EQ(s->audio_streams, 1u);
    EXPECT_EQ(s->video_fps, 29.97f);
    EXPECT_EQ(s->duration_ms, 3500u);  // no container length: the longest sound or picture stream
    EXPECT_EQ(media_multimodal::parse_stream_summary_json(R"({"streams":[],"format":{"duration":"0.000000"}})")
                  ->duration_ms,
              std::nullopt);
    EXPECT_FALSE(media_multimodal::parse_stream_summary_json("not json"));
}

TEST(OutputCheck, TrimExpectationsFollowTheSource) {
    const StreamSummary clip{1, 1, 4000, 25};
    const TrimExpectation cut = expected_trim(TrimJob::Trim, clip, 1000, 9000);
    EXPECT_EQ(cut.end_ms, 4000u);  // an end past the media's is its end
    EXPECT_EQ(cut.want.duration_ms, 3000u);
    EXPECT_TRUE(cut.want.video && cut.want.audio);
    EXPECT_FALSE(expected_trim(TrimJob::ExtractAudio, clip, 0, 1000).want.video);

    const auto error_of = [](TrimJob job, const StreamSummary& s, std::uint64_t start, std::uint64_t end) {
        try {
            (void)expected_trim(job, s, start, end);
        } catch (const AppError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(error_of(TrimJob::Trim, clip, 4000, 6000), "裁切区间超出媒体时长（起点 4 秒，媒体共 4 秒），未改动任何文件");
    EXPECT_NE(error_of(TrimJob::Trim, clip, 3960, 6000), "");
    EXPECT_EQ(error_of(TrimJob::Trim, clip, 3900, 6000), "");
    EXPECT_EQ(error_of(TrimJob::ExtractAudio, StreamSummary{1, 0, 4000, 25}, 0, 1000),
              "源视频可能不包含音轨，提取音频失败");
    EXPECT_EQ(error_of(TrimJob::Gif, StreamSummary{0, 1, 4000, std::nullopt}, 0, 1000),
              "源文件不含视频画面，无法导出 GIF 动图");
}

class RealOutputs : public ::testing::Test {
protected:
    testing::TempDir dir_;
    fs::path ffmpeg_ = testing::ffmpeg_path();
};

TEST_F(RealOutputs, ACutPastTheEndIsRefusedBeforeAnyRunAndAShortenedEndIsHonoured) {
    const fs::path clip = dir_.path() / "clip.mov";
    testing::make_clip(clip, 96, 64, 2.0, true);
    try {
        (void)render_trim(ffmpeg_, TrimJob::Trim, clip, "mov", 10000, 12000, "tsk_past_end", nullptr,
                          dir_.path() / "work");
        ADD_FAILURE() << "a cut past the end was rendered";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "裁切区间超出媒体时长（起点 10 秒，媒体共 2 秒），未改动任何文件");
    }
    // The end beyond the media is cut at the media's end, and the result is checked against that.
    const RenderedFile tail =
        render_trim(ffmpeg_, TrimJob::Trim, clip, "mov", 1000, 60000, "tsk_tail", nullptr, dir_.path() / "work");
    const auto facts = media_multimodal::probe_stream_summary(tail.file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(output_fault(facts, {.video = true, .audio = true, .duration_ms = 1000}), std::nullopt);
}

TEST_F(RealOutputs, AStreamCopyThatDoesNotCheckOutIsReencoded) {
    // A prober that finds no streams in the copy stands for any copy the real prober rejects;
    // the job's second run is the re-encode, whose result is checked too.
    const fs::path clip = dir_.path() / "clip.mp4";
    testing::make_clip(clip, 96, 64, 2.0, false);
    int copies_seen = 0;
    const StreamProbe rejects_first_copy = [&](const fs::path& f) -> std::optional<StreamSummary> {
        if (f.filename() == "trimmed.mp4" && copies_seen++ == 0) return StreamSummary{};
        return media_multimodal::probe_stream_summary(f);
    };
    const RenderedFile out = render_trim(ffmpeg_, TrimJob::Trim, clip, "mp4", 500, 1500, "tsk_recut", nullptr,
                                         dir_.path() / "work", rejects_first_copy);
    EXPECT_EQ(copies_seen, 2);
    EXPECT_EQ(output_fault(media_multimodal::probe_stream_summary(out.file), {.video = true, .duration_ms = 1000}),
              std::nullopt);

    const StreamProbe rejects_all = [](const fs::path& f) -> std::optional<StreamSummary> {
        if (f.filename() == "trimmed.mp4") return StreamSummary{};
        return media_multimodal::probe_stream_summary(f);
    };
    try {
        (void)render_trim(ffmpeg_, TrimJob::Trim, clip, "mp4", 500, 1500, "tsk_bad", nullptr, dir_.path() / "work",
                          rejects_all);
        ADD_FAILURE() << "a result without streams was handed on";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "裁切结果未通过检查：结果不含任何音视频流，未改动任何文件");
    }
}

TEST_F(RealOutputs, AJoinOfAMovAndAnMkvIsReencodedWhenTheCopyBreaksItsTiming) {
    const fs::path mov = dir_.path() / "a.mov", mkv = dir_.path() / "b.mkv";
    testing::make_clip(mov, 160, 120, 2.0, true);
    testing::make_clip(mkv, 160, 120, 2.0, true);
    const std::vector<fs::path> clips = {mov, mkv};
    const std::vector<ProbedVideoSpec> specs = {probe_video_stream_spec(mov), probe_video_stream_spec(mkv)};
    ASSERT_TRUE(clips_share_layout(specs));  // the same codec, size and rate: the copy is tried

    const ConcatRender joined = render_concat(ffmpeg_, clips, specs, 4000, "tsk_mixed", nullptr, dir_.path() / "work");
    EXPECT_FALSE(joined.lossless);
    const auto facts = media_multimodal::probe_stream_summary(joined.output.file);
    EXPECT_EQ(output_fault(facts, {.video = true, .audio = true, .duration_ms = 4000, .fps = 25}), std::nullopt);
}

}  // namespace
}  // namespace brevonix::vault_editing
