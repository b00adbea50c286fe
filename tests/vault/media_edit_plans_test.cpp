// The pure parts of the audio and video edits: the concat filter and list, clip layouts read
// from ffprobe's JSON, peaks of PCM samples, filmstrip seek times, container checks, trim names
// and argument lists; and the trim and join runs against a stand-in ffmpeg whose output and
// running time a test chooses, for the retry and cancel paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "editing/media_concat.h"
#include "editing/media_convert.h"
#include "editing/media_job_support.h"
#include "editing/media_peaks.h"
#include "editing/media_trim.h"
#include "media_tasks/task_registry.h"
#include "support/temp_dir.h"

namespace brevonix::vault_editing {
namespace {

namespace fs = std::filesystem;

// The defaults, 5000 ms and h264, are also what parse_video_probe_json falls back to, so a test
// spells out just the fields it varies.
ProbedVideoSpec spec_of(std::uint32_t w, std::uint32_t h, float fps, bool audio, std::uint64_t ms = 5000,
                        std::string codec = "h264") {
    ProbedVideoSpec s;
    s.width = w;
    s.height = h;
    s.fps = fps;
    s.has_audio = audio;
    s.duration_ms = ms;
    s.codec_name = std::move(codec);
    return s;
}

TEST(ConcatPlan, FilterForTwoClipsOfDifferentLayoutMatchesByteForByte) {
    // The first clip sets the canvas and the rate: 29.97 becomes fps=30 for both chains. The
    // concat step takes one audio pad per clip once a=1 is set, so the silent second clip gets
    // generated silence of its own length, 3500 ms written as 3.500.
    const std::string filter =
        build_heterogeneous_concat_filter({spec_of(1920, 1080, 29.97f, true), spec_of(640, 360, 25, false, 3500)});
    EXPECT_EQ(filter,
              "[0:v]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:black,"
              "setsar=1,fps=30,format=yuv420p[v0];[0:a]aresample=48000,aformat=channel_layouts=stereo[a0];[1:v]scale="
              "1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:black,setsar=1,fps=30,"
              "format=yuv420p[v1];anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:3.500[a1];[v0][a0][v1][a1]"
              "concat=n=2:v=1:a=1[outv][outa]");
}

TEST(ConcatPlan, FilterTargetsComeFromTheFirstClip) {
    struct Case {
        ProbedVideoSpec first;
        std::string expect_in_first_chain;
    };
    // Odd sizes drop to the even number below, 853x481 to 852x480, since yuv420p halves the colour
    // planes both ways. Rates are held between 15 and 60 and rounded to whole frames.
    const Case cases[] = {
        {spec_of(853, 481, 24, false), "scale=852:480:"},
        {spec_of(640, 360, 10, false), "fps=15,"},
        {spec_of(640, 360, 120, false), "fps=60,"},
        {spec_of(640, 360, 24.5f, false), "fps=25,"},  // halves round away from zero
    };
    for (const Case& c : cases) {
        // The second clip's 320x240 at 30 fps matches none of the expected texts, so a hit can
        // only come from the first clip's values.
        const std::string filter = build_heterogeneous_concat_filter({c.first, spec_of(320, 240, 30, false)});
        EXPECT_NE(filter.find(c.expect_in_first_chain), std::string::npos) << filter;
        // All silent: video only, no audio pads.
        EXPECT_TRUE(filter.ends_with(";[v0][v1]concat=n=2:v=1:a=0[outv]")) << filter;
        EXPECT_EQ(filter.find("anullsrc"), std::string::npos);
    }
    // A silent clip among sounding ones is never filled with less than 0.2 s of silence.
    const std::string short_silence =
        build_heterogeneous_concat_filter({spec_of(640, 360, 25, true), spec_of(640, 360, 25, false, 40)});
    EXPECT_NE(short_silence.find("atrim=0:0.200[a1]"), std::string::npos) << short_silence;
}

TEST(ConcatPlan, ListFileQuotesEveryPathAndEscapesSingleQuotes) {
    // Nothing can be escaped inside single quotes in ffmpeg's list syntax, so each quote in a path
    // closes the string, adds an escaped quote and opens the string again.
    EXPECT_EQ(concat_list_text({"/v/a.mp4", "/v/it's here/b'.mp4"}),
              "file '/v/a.mp4'\nfile '/v/it'\\''s here/b'\\''.mp4'\n");
}

TEST(ConcatPlan, LayoutsMatchOnSizeCodecSoundAndNearlyTheSameRate) {
    const auto base = spec_of(1280, 720, 30, true, 1000);
    // A gap of 0.03 fps still counts as the same rate and 0.6, on the next line, does not, so the
    // tolerance lies between the two.
    EXPECT_TRUE(clips_share_layout({base, spec_of(1280, 720, 29.97f, true, 9000)}));  // durations never count
    EXPECT_FALSE(clips_share_layout({base, spec_of(1280, 720, 29.4f, true)}));
    EXPECT_FALSE(clips_share_layout({base, spec_of(1280, 718, 30, true)}));
    EXPECT_FALSE(clips_share_layout({base, spec_of(1280, 720, 30, false)}));
    EXPECT_FALSE(clips_share_layout({base, spec_of(1280, 720, 30, true, 1000, "hevc")}));
}

TEST(ConcatPlan, ProbeJsonGivesTheLastVideoStreamAndKeepsDefaultsForWhatIsMissing) {
    // Fields are merged stream by stream: the second video stream names no codec or height, and
    // its width and rate are unusable, so the values of the first one survive.
    const ProbedVideoSpec s = parse_video_probe_json(R"({
        "streams": [
            {"codec_type": "video", "codec_name": "VP9", "width": 1, "height": 480, "r_frame_rate": "30000/1001"},
            {"codec_type": "audio", "codec_name": "opus"},
            {"codec_type": "video", "width": -4, "r_frame_rate": "0/0"}
        ],
        "format": {"duration": "3.2567"}})");
    // Codec names are lowered, so later comparisons with names such as "vp9" need not care how the
    // probe spelt them.
    EXPECT_EQ(s.codec_name, "vp9");
    EXPECT_EQ(s.width, 2u);  // raised to at least 2; the later negative width is ignored
    EXPECT_EQ(s.height, 480u);
    EXPECT_NEAR(s.fps, 29.97f, 0.01f);
    EXPECT_TRUE(s.has_audio);
    // 3.2567 s is 3256.7 ms; the fraction is cut off, not rounded up to 3257.
    EXPECT_EQ(s.duration_ms, 3256u);

    // Unreadable text, an empty object, a duration as short as 0.04 s and a duration given as a
    // number instead of a string all end in the defaults, without an exception.
    for (const char* text : {"not json", "{}", R"({"format":{"duration":"0.04"},"streams":[]})",
                             R"({"format":{"duration":3.5}})"}) {
        const ProbedVideoSpec d = parse_video_probe_json(text);
        EXPECT_EQ(d.duration_ms, 5000u) << text;
        EXPECT_EQ(d.width, 1280u);
        EXPECT_EQ(d.codec_name, "h264");
        EXPECT_FALSE(d.has_audio);
    }
    // The probe caps the rate at 120; the concat filter narrows it further, to 60.
    EXPECT_EQ(parse_video_probe_json(R"({"streams":[{"codec_type":"video","r_frame_rate":"1000/1"}]})").fps, 120.0f);
}

// Builds raw 16-bit PCM as the peak code reads it, low byte first. The whole list is repeated, not
// each value: four values with repeat 4 give 16 samples in the same cycle.
std::string samples(std::initializer_list<std::int16_t> values, std::size_t repeat = 1) {
    std::string out;
    for (std::size_t r = 0; r < repeat; ++r)
        for (std::int16_t v : values) {
            // The mask keeps one byte even where a negative value is sign-extended by the
            // promotion to int: -32768 is written as 00 80.
            out.push_back(static_cast<char>(v & 0xff));
            out.push_back(static_cast<char>((v >> 8) & 0xff));
        }
    return out;
}

TEST(WaveformPeaks, BucketsClampAndSplitTheSamplesEvenly) {
    // A request for 0 buckets is raised to 8, and empty input still gives that many zero levels.
    EXPECT_EQ(compute_pcm_peaks("", 0).size(), 8u);
    // One byte is half a sample, so there is nothing to measure; the 1000 buckets asked for are
    // cut to 240.
    EXPECT_EQ(compute_pcm_peaks("x", 1000), std::vector<float>(240, 0.0f));
    EXPECT_EQ(clamp_peak_buckets(80), 80u);

    // 100 samples in 80 buckets: one each, the last 20 belong to none.
    std::string hundred = samples({100}, 79) + samples({16384}) + samples({-32768}, 20);
    auto peaks = compute_pcm_peaks(hundred, 80);
    // Asserted, not expected, because the checks below index up to 79 and would read past a
    // shorter vector.
    ASSERT_EQ(peaks.size(), 80u);
    EXPECT_FLOAT_EQ(peaks[0], 100.0f / 32768.0f);
    // Sample 79 is 16384, and 16384 / 32768 = 0.5. Had the last bucket swept up the 20 leftover
    // samples of -32768, it would read 1.
    EXPECT_FLOAT_EQ(peaks[79], 0.5f);

    // 50 samples in 80 buckets: 50 filled, 30 empty; only -32768 reaches 1.
    peaks = compute_pcm_peaks(samples({-32768}, 50) + "z", 80);
    // The odd trailing byte "z" adds no 51st sample. The magnitude of -32768 does not fit in 16
    // bits, so it has to be taken in a wider type to reach 1.
    EXPECT_FLOAT_EQ(peaks[49], 1.0f);
    EXPECT_FLOAT_EQ(peaks[50], 0.0f);
    EXPECT_FLOAT_EQ(compute_pcm_peaks(samples({32767}, 8), 8)[3], 32767.0f / 32768.0f);

    // A bucket's level is its largest absolute sample.
    peaks = compute_pcm_peaks(samples({10, -2000, 300, 5}, 4), 8);
    // 16 samples in 8 buckets make two each: bucket 0 holds 10 and -2000, bucket 1 holds 300 and
    // 5.
    EXPECT_FLOAT_EQ(peaks[0], 2000.0f / 32768.0f);
    EXPECT_FLOAT_EQ(peaks[1], 300.0f / 32768.0f);
}

TEST(Filmstrip, FramesSitInTheMiddleOfEqualSlices) {
    std::vector<std::string> seeks;
    // Each slice is 10 / 4 = 2.5 s long and frame i sits at (i + 0.5) * 2.5, so no seek lands on
    // the very start or end, where a clip may have no useful picture.
    for (std::uint32_t i = 0; i < 4; ++i) seeks.push_back(strip_seek_text(10.0, i, 4));
    EXPECT_EQ(seeks, (std::vector<std::string>{"1.250", "3.750", "6.250", "8.750"}));
    // Counts are held between 2 and 16; 8 lies inside and passes unchanged.
    EXPECT_EQ(clamp_strip_count(1), 2u);
    EXPECT_EQ(clamp_strip_count(40), 16u);
    EXPECT_EQ(clamp_strip_count(8), 8u);
}

TEST(ConvertPlan, StreamCopyOnlyWhereTheVideoFitsTheNewContainer) {
    struct Case {
        const char* ext;
        const char* codec;
        const char* target;
        bool remux;
    };
    // Extensions and codec compare without regard to case. The refusals cover a target equal to
    // the source, a codec the target does not take, an audio-only target, and mpeg as a source
    // even when it carries h264.
    const Case cases[] = {
        {"mkv", "h264", "mp4", true},   {"MOV", "HEVC", "MP4", true},  {"m4v", "h264", "mov", true},
        {"mkv", "vp9", "webm", true},   {"mkv", "av1", "webm", true},  {"mp4", "h264", "mp4", false},
        {"mkv", "h264", "webm", false}, {"webm", "vp9", "mp4", false}, {"mkv", "h264", "mp3", false},
        {"mpeg", "h264", "mp4", false}, {"mp4", "vp9", "mov", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(can_remux_container(c.ext, c.codec, c.target), c.remux) << c.ext << " " << c.codec << " " << c.target;
}

TEST(ConvertPlan, ArgumentsAndTypesPerTarget) {
    const ConvertPlan mp4 = convert_plan("mp4", true, "/v/in.mkv", "/t/converted.mp4");
    // The protocol whitelist is an input option and has to stand before -i; it limits what the
    // input may open to files and pipes. The faststart flag moves the mp4 index to the front, so
    // playback can begin before the whole file has arrived.
    EXPECT_EQ(mp4.args, (std::vector<std::string>{"-protocol_whitelist", "file,pipe", "-i", "/v/in.mkv", "-c", "copy",
                                                  "-movflags", "+faststart", "/t/converted.mp4"}));
    const ConvertPlan webm = convert_plan("webm", false, "/v/in.mp4", "/t/o.webm");
    // The first four arguments, the whitelist pair and the input pair, are the same as above and
    // are skipped. With libvpx-vp9, -b:v 0 makes -crf a constant-quality setting instead of a cap
    // under a bitrate.
    EXPECT_EQ(std::vector<std::string>(webm.args.begin() + 4, webm.args.end()),
              (std::vector<std::string>{"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-c:a", "libopus", "/t/o.webm"}));
    EXPECT_EQ(webm.mime_type, "video/webm");
    const ConvertPlan mp3 = convert_plan("mp3", false, "/v/in.mp4", "/t/o.mp3");
    EXPECT_EQ(mp3.mime_type, "audio/mpeg");
    // Converting a video to mp3 changes the kind of media, so the plan carries the new kind along
    // with the MIME type.
    EXPECT_EQ(mp3.media_type, "audio");
    EXPECT_EQ(convert_plan("mov", false, "a", "b").mime_type, "video/quicktime");
    EXPECT_EQ(convert_plan("wav", false, "a", "b").mime_type, "audio/wav");
    EXPECT_EQ(convert_plan("m4a", false, "a", "b").mime_type, "audio/mp4");
    try {
        (void)convert_plan("flac", false, "a", "b");
        ADD_FAILURE() << "flac was accepted";
    } catch (const AppError& e) {
        // The message names the refused format, and its wording is compared byte for byte.
        EXPECT_STREQ(e.what(), "不支持的目标格式：flac");
    }
}

TEST(TrimPlan, SpanNamesTypesAndArguments) {
    // A span of exactly 50 ms is still refused; 51 ms, below, is the shortest one accepted.
    EXPECT_THROW(check_trim_span(1000, 1050), AppError);
    EXPECT_THROW(check_trim_span(4000, 1000), AppError);
    // The span is 10 ms, but start + 50 would wrap round to 39 and make the end look late enough,
    // so the check must not depend on that sum.
    EXPECT_THROW(check_trim_span(UINT64_MAX - 10, UINT64_MAX), AppError);
    EXPECT_NO_THROW(check_trim_span(1000, 1051));
    try {
        check_trim_span(0, 50);
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "裁切区间无效：结束时间必须大于开始时间至少 0.05 秒");
    }

    // The name is cut at its last dot, so inner dots stay. A name that is all extension gives an
    // empty stem, and the title is used just when the name has no dot; with neither, the stem is
    // "clip".
    EXPECT_EQ(trim_stem(std::string("clip.final.mov"), std::string("t")), "clip.final");
    EXPECT_EQ(trim_stem(std::string(".mov"), std::string("t")), "");
    EXPECT_EQ(trim_stem(std::string("noext"), std::string("Title")), "Title");
    EXPECT_EQ(trim_stem(std::nullopt, std::nullopt), "clip");
    // The extension comes from the path in lower case; without one, the media type picks mp4 or
    // mp3.
    EXPECT_EQ(trim_extension("/v/a/Clip.MOV", "video"), "mov");
    EXPECT_EQ(trim_extension("/v/a/file", "video"), "mp4");
    EXPECT_EQ(trim_extension("/v/a/file", "audio"), "mp3");
    EXPECT_EQ(trim_mime_type("mov", "video"), "video/quicktime");
    // The media type weighs as much as the extension: mp4 asked for as audio is audio/mpeg, not
    // audio/mp4.
    EXPECT_EQ(trim_mime_type("mp4", "audio"), "audio/mpeg");
    EXPECT_EQ(trim_mime_type("mkv", "video"), "video/mp4");
    EXPECT_EQ(trim_job_for("gif"), TrimJob::Gif);
    EXPECT_EQ(trim_job_for("extract_audio"), TrimJob::ExtractAudio);
    // Job names match by exact case, and an unknown name means a plain trim, not an error.
    EXPECT_EQ(trim_job_for("GIF"), TrimJob::Trim);
    EXPECT_EQ(trim_job_for("cut"), TrimJob::Trim);

    // Milliseconds become seconds without trailing zeros or a bare point, the form the -ss and -t
    // arguments below expect.
    EXPECT_EQ(shortest_seconds(0), "0");
    EXPECT_EQ(shortest_seconds(1500), "1.5");
    EXPECT_EQ(shortest_seconds(12345), "12.345");
    EXPECT_EQ(shortest_seconds(1), "0.001");

    // -ss before -i seeks in the input, and -t is a length, not an end time: 4200 - 1500 = 2700
    // ms, written 2.7. A stream copy can start before the asked point, so earlier audio is dropped
    // and timestamps are shifted to begin at zero.
    EXPECT_EQ(trim_job_args(TrimJob::Trim, false, 1500, 4200, "/v/c.mov", "/t/trimmed.mov"),
              (std::vector<std::string>{"-ss", "1.5", "-t", "2.7", "-protocol_whitelist", "file,pipe", "-i", "/v/c.mov",
                                        "-c", "copy", "-copypriorss:a", "0", "-avoid_negative_ts", "make_zero",
                                        "/t/trimmed.mov"}));
    // The re-encode keeps the seek and drops the copy options; with no codec named, ffmpeg chooses
    // one from the output's extension.
    EXPECT_EQ(trim_job_args(TrimJob::Trim, true, 0, 1000, "s", "o"),
              (std::vector<std::string>{"-ss", "0", "-t", "1", "-protocol_whitelist", "file,pipe", "-i", "s", "o"}));
    const auto gif = trim_job_args(TrimJob::Gif, false, 0, 1000, "s", "o");
    // Eight arguments of seek, whitelist and input are skipped. The comma inside min() is escaped
    // because a bare one would end the filter. The picture is split so that one copy yields the
    // palette the other is drawn with, and a source narrower than 640 is not enlarged.
    EXPECT_EQ(std::vector<std::string>(gif.begin() + 8, gif.end()),
              (std::vector<std::string>{"-vf",
                                        "fps=12,scale=min(640\\,iw):-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];["
                                        "s1][p]paletteuse",
                                        "-loop", "0", "o"}));
}

// ---------------------------------------------------------------------------------------------
// Runs against a stand-in ffmpeg: it logs each call, writes the number of bytes its stream-copy
// or re-encode setting asks for to the last argument, and sleeps first when told to.

class StandInFfmpeg : public ::testing::Test {
protected:
    StandInFfmpeg() {
        program_ = dir_.path() / "ffmpeg";
        // The temporary stream closes at the end of this statement; Linux refuses to run a program
        // that is still open for writing. The script logs before it sleeps, so runs() counts a run
        // that is still going, and it reads its settings anew each time, so set() works between
        // runs.
        std::ofstream(program_) << "#!/bin/sh\n"
                                   "d=$(dirname \"$0\")\n"
                                   "echo run >> \"$d/log\"\n"
                                   "for a; do out=$a; done\n"
                                   "size=$(cat \"$d/reencode_size\")\n"
                                   "case \" $* \" in *' copy '*) size=$(cat \"$d/copy_size\");; esac\n"
                                   "sleep $(cat \"$d/sleep\")\n"
                                   "head -c \"$size\" /dev/zero > \"$out\"\n";
        ::chmod(program_.c_str(), 0755);
        set("copy_size", 0);
        set("reencode_size", 500);
        set("sleep", 0);
    }
    void set(const char* name, int value) { std::ofstream(dir_.path() / name) << value; }
    // A log that does not exist yet reads as 0 runs, which is what cancel_when_running waits on.
    int runs() {
        std::ifstream in(dir_.path() / "log");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    // Cancels the task once its stand-in has started.
    std::future<void> cancel_when_running(const std::string& task_id) {
        // The async policy matters: a deferred task would not start until get(), after the render
        // it should interrupt. The wait is at most 1000 * 10 ms = 10 s, and the final check also
        // shows that the render registered its task under this id.
        return std::async(std::launch::async, [this, task_id] {
            for (int i = 0; i < 1000 && runs() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(media_tasks::global_task_registry().cancel_task(task_id));
        });
    }

    // What a prober would read from the stand-in's files: the source (which does not exist) plays
    // for ten seconds; an output of 128 bytes or more is one second of picture and sound, a
    // smaller one cannot be read.
    static std::optional<media_multimodal::StreamSummary> probe(const fs::path& file) {
        // The error code keeps a missing file from throwing; here it is the sign that the source
        // is being probed.
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (ec) return media_multimodal::StreamSummary{1, 1, 10000, 25};
        if (size < 128) return std::nullopt;
        return media_multimodal::StreamSummary{1, 1, 1000, 25};
    }

    testing::TempDir dir_;
    fs::path program_;
};

TEST_F(StandInFfmpeg, StreamCopyBelow128BytesIsFollowedByOneReencode) {
    struct Case {
        int copy_size;
        int runs;
        std::size_t bytes;
    };
    // 127 and 128 lie on either side of the limit. A result of 500 bytes can only come from the
    // re-encode, whose size the fixture sets to 500.
    for (const Case c : {Case{100, 2, 500}, Case{127, 2, 500}, Case{128, 1, 128}, Case{4000, 1, 4000}}) {
        set("copy_size", c.copy_size);
        fs::remove(dir_.path() / "log");
        const RenderedFile out = render_trim(program_, TrimJob::Trim, "/v/in.mp4", "mp4", 0, 1000, "task_x", nullptr, {},
                                             probe);
        EXPECT_EQ(fs::file_size(out.file), c.bytes) << c.copy_size;
        EXPECT_EQ(runs(), c.runs) << c.copy_size;
    }
}

TEST_F(StandInFfmpeg, CancelDuringTheStreamCopyEndsTheTrim) {
    set("copy_size", 10);  // a copy that finished would be re-encoded
    set("sleep", 20);
    // Started first because render_trim blocks this thread until the job ends.
    auto cancel = cancel_when_running("task_trim_cancel");
    try {
        (void)render_trim(program_, TrimJob::Trim, "/v/in.mp4", "mp4", 0, 1000, "task_trim_cancel", nullptr, {},
                          probe);
        ADD_FAILURE() << "the cancelled trim succeeded";
    } catch (const AppError& e) {
        // The text tells the user that the task was cancelled by them; any other failure of the
        // run would carry a different message.
        EXPECT_STREQ(e.what(), "任务已由用户取消");
    }
    cancel.get();
    // A cancelled copy must not be taken for a failed one, which would start the re-encode as a
    // second run.
    EXPECT_EQ(runs(), 1);
}

TEST_F(StandInFfmpeg, CancelDuringTheLosslessJoinEndsTheJoin) {
    // The contents are dummies; the join judges the clips by the specs passed in, and two equal
    // ones make it try the stream copy first.
    const fs::path a = dir_.path() / "a.mp4", b = dir_.path() / "b.mp4";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    const std::vector<ProbedVideoSpec> same = {spec_of(640, 360, 25, true), spec_of(640, 360, 25, true)};
    set("sleep", 20);
    auto cancel = cancel_when_running("tsk_join_cancel");
    EXPECT_THROW((void)render_concat(program_, {a, b}, same, 10000, "tsk_join_cancel", nullptr, {}, std::nullopt, probe), AppError);
    cancel.get();
    EXPECT_EQ(runs(), 1);

    // Without a cancel a lossless output of 256 bytes or less is re-encoded.
    set("sleep", 0);
    set("copy_size", 256);
    // Clears the cancelled run, so that the count of 2 below is one copy and one re-encode.
    fs::remove(dir_.path() / "log");
    const ConcatRender small = render_concat(program_, {a, b}, same, 10000, "tsk_join", nullptr, {}, std::nullopt, probe);
    // The probe accepts files from 128 bytes on, so at 256 bytes it is the join's own size limit
    // that rejects the copy; one byte more, below, is kept.
    EXPECT_FALSE(small.lossless);
    EXPECT_EQ(fs::file_size(small.output.file), 500u);
    EXPECT_EQ(runs(), 2);
    set("copy_size", 257);
    const ConcatRender kept = render_concat(program_, {a, b}, same, 10000, "tsk_join", nullptr, {}, std::nullopt, probe);
    EXPECT_TRUE(kept.lossless);
    EXPECT_EQ(fs::file_size(kept.output.file), 257u);

    // Inside a vault the work folder lies in the given parent under a temporary name, and goes
    // with the result.
    const fs::path parent = dir_.path() / "working";
    // Declared outside the block so the path can still be checked after the result has been
    // destroyed.
    fs::path folder;
    {
        // The test never creates the parent folder, so the join has to.
        const ConcatRender in_vault = render_concat(program_, {a, b}, same, 10000, "tsk_join", nullptr, parent, std::nullopt, probe);
        folder = in_vault.output.file.parent_path();
        EXPECT_EQ(folder.parent_path(), parent);
        EXPECT_TRUE(folder.filename().string().starts_with(media::kAtomicTempPrefix)) << folder;
        EXPECT_TRUE(fs::is_regular_file(in_vault.output.file));
    }
    // Destroying the result removed the folder, so a caller must move or copy the file out while
    // it still holds the result.
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace brevonix::vault_editing
