/*
 * Compares what a probe reports about a media file with what an edit expected of it. output_fault
 * makes the decision on facts already probed and gives the first mismatch as text, or nothing.
 * check_edit_output runs the probe and turns that text into an AppError; require_source_streams
 * does the same kind of presence test on a source and hands its facts back. The probe comes from
 * the caller, so only the default one is tied to ffprobe.
 */
#include "editing/output_check.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "common/errors.h"
#include "editing/media_job_support.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;
using media_multimodal::StreamSummary;

namespace {

std::string seconds_text(std::uint64_t ms) { return fmt::format("{:.2f}", static_cast<double>(ms) / 1000.0); }

// A rate more than 10 % away from the one expected: a join that doubled its frames per second.
constexpr float kFpsTolerance = 0.10f;

}  // namespace

const StreamProbe& ffprobe_stream_probe() {
    static const StreamProbe probe = [](const fs::path& file) { return media_multimodal::probe_stream_summary(file); };
    return probe;
}

// The two limits meet at 10 000 ms: 4 000 ms expected gives 500, because 200 lies below the floor,
// and 60 000 ms gives 3 000.
std::uint64_t duration_slack_ms(std::uint64_t expected_ms) { return std::max<std::uint64_t>(500, expected_ms / 20); }

std::optional<std::string> output_fault(const std::optional<StreamSummary>& got, const OutputExpectation& want) {
    if (!got) return std::string("结果文件无法读取");
    if (got->video_streams == 0 && got->audio_streams == 0) return std::string("结果不含任何音视频流");
    if (want.video && got->video_streams == 0) return std::string("结果缺少视频画面");
    if (want.audio && got->audio_streams == 0) return std::string("结果缺少音轨");
    if (want.duration_ms) {
        const std::uint64_t expected = *want.duration_ms;
        if (!got->duration_ms) return std::string("结果的时长无法读取");
        const std::uint64_t actual = *got->duration_ms;
        // Both values are unsigned, so the smaller is taken from the larger; a plain subtraction
        // would wrap round for a result shorter than expected.
        const std::uint64_t off = actual > expected ? actual - expected : expected - actual;
        if (off > duration_slack_ms(expected))
            return fmt::format("结果时长 {} 秒，应约为 {} 秒", seconds_text(actual), seconds_text(expected));
    }
    // An expected rate of zero or less skips the test. With 30 expected the tolerance is 3, so 32
    // passes and 60 does not.
    if (want.fps && *want.fps > 0 && want.video) {
        if (!got->video_fps) return std::string("结果的帧率无法读取");
        if (std::fabs(*got->video_fps - *want.fps) > *want.fps * kFpsTolerance)
            return fmt::format("结果帧率 {:.2f}，应约为 {:.2f}", *got->video_fps, *want.fps);
    }
    return std::nullopt;
}

void check_edit_output(const StreamProbe& probe, const fs::path& file, const OutputExpectation& want,
                       std::string_view what) {
    if (const auto fault = output_fault(probe(file), want))
        throw AppError(fmt::format("{}未通过检查：{}，未改动任何文件", what, *fault));
}

StreamSummary require_source_streams(const StreamProbe& probe, const fs::path& source) {
    const auto facts = probe(source);
    if (!facts) throw AppError(fmt::format("无法读取源媒体的音视频流：{}", path_text(source.filename())));
    if (facts->video_streams == 0 && facts->audio_streams == 0) throw AppError("源文件不含任何音视频流");
    return *facts;
}

}  // namespace brevonix::vault_editing
