#pragma once
// Whether the file an edit made is the file it meant to make, asked before that file replaces
// or joins anything in the vault. ffmpeg can finish without an error and still leave a
// container with no streams (a cut that starts past the end) or a join whose time line is
// broken (packets of different containers copied together); only the file itself tells.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "media/media_probe.h"

namespace brevonix::vault_editing {

struct OutputExpectation {
    bool video = false;  // at least one picture stream (cover pictures do not count)
    bool audio = false;  // at least one sound stream
    std::optional<std::uint64_t> duration_ms;
    std::optional<float> fps;  // the first picture stream's average rate
};

// How an edit learns the streams of a file; ffprobe in the program, a stand-in in tests.
using StreamProbe = std::function<std::optional<media_multimodal::StreamSummary>(const std::filesystem::path&)>;
const StreamProbe& ffprobe_stream_probe();

// How far a result's length may lie from the one expected: half a second, or 5 % of long ones
// (frame and packet granularity, encoder delay, a clip boundary of a join).
std::uint64_t duration_slack_ms(std::uint64_t expected_ms);

// What is wrong with a result, in the user's words; nothing when it checks out. Streams the
// expectation does not ask for are allowed (a cover picture kept by a copy).
std::optional<std::string> output_fault(const std::optional<media_multimodal::StreamSummary>& got,
                                        const OutputExpectation& want);

// Throws AppError "{what}未通过检查：{fault}，未改动任何文件" when the file does not check out.
void check_edit_output(const StreamProbe& probe, const std::filesystem::path& file, const OutputExpectation& want,
                       std::string_view what);

// The facts of an edit's source; throws AppError "无法读取源媒体的音视频流：{file name}" when
// the probe cannot read it, or "源文件不含任何音视频流" when it holds neither kind.
media_multimodal::StreamSummary require_source_streams(const StreamProbe& probe,
                                                       const std::filesystem::path& source);

}  // namespace brevonix::vault_editing
