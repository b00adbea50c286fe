#pragma once
// Cutting a time span out of a video or audio file: a trimmed clip in the source's own
// container (stream copy first, re-encode when the copy gives nothing usable), the span's
// sound as AAC in M4A, or a looping GIF.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/media_job_support.h"
#include "editing/output_check.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::vault_editing {

struct TrimMediaAssetRequest {
    static constexpr std::string_view kRecordName = "TrimMediaAssetRequest";
    std::string asset_id;
    std::string action;  // "trim", "gif" or "extract_audio"; anything else trims
    std::string mode;    // "overwrite" (any ASCII case) with "trim" replaces the stored file
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    std::optional<std::string> title;
    std::optional<std::string> edit_note;
    std::optional<bool> set_as_cover;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("action", action);
        f.req("mode", mode);
        f.req("start_ms", start_ms);
        f.req("end_ms", end_ms);
        f.opt("title", title);
        f.opt("edit_note", edit_note);
        f.opt("set_as_cover", set_as_cover);
    }
};

enum class TrimJob { Trim, ExtractAudio, Gif };

// Exactly "gif" and "extract_audio" pick their jobs; every other action text trims.
TrimJob trim_job_for(std::string_view action);

// Refuses a span of 50 ms or less (or an end before the start).
void check_trim_span(std::uint64_t start_ms, std::uint64_t end_ms);

// The stored file's lower-case extension; without one (or not UTF-8) "mp3" for audio, else "mp4".
std::string trim_extension(const std::filesystem::path& source, std::string_view media_type);
// The file name before its last "."; without one the title, then "clip".
std::string trim_stem(const std::optional<std::string>& file_name, const std::optional<std::string>& title);
std::string trim_mime_type(std::string_view extension, std::string_view media_type);

inline constexpr std::size_t kMinStreamCopyBytes = 128;
inline constexpr const char* kGifFilter =
    "fps=12,scale=min(640\\,iw):-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse";

// The start of a file's time line in seconds ("format" "start_time" of ffprobe's JSON); none
// without ffprobe or when it cannot tell.
std::optional<double> probe_start_seconds(const std::filesystem::path& file);
std::optional<double> parse_start_time_json(std::string_view json_text);
// True unless both starts are known and the copy's begins more than 50 ms after the source's
// own (which is 0 for most containers).
bool copy_starts_with_source(const std::filesystem::path& source, const std::filesystem::path& copy);

// The job's arguments after the runner's own. `reencode` selects the trim's second attempt.
std::vector<std::string> trim_job_args(TrimJob job, bool reencode, std::uint64_t start_ms, std::uint64_t end_ms,
                                       const std::filesystem::path& source, const std::filesystem::path& output);

struct TrimExpectation {
    std::uint64_t end_ms = 0;  // the asked end, or the source's end when that comes first
    OutputExpectation want;
};

// What the job must give from this source: the streams it needs (a trim the source's kinds,
// the sound alone for extract_audio, pictures for a GIF) and the span's length. Throws AppError
// for a span that starts within 50 ms of the source's end or past it, for extract_audio of a
// source without sound, and for a GIF of one without pictures.
TrimExpectation expected_trim(TrimJob job, const media_multimodal::StreamSummary& source, std::uint64_t start_ms,
                              std::uint64_t end_ms);

// Runs the job under the task id in a work folder of its own (made in `work_parent`, see
// MediaWorkDir) and returns the output there, checked against `expected_trim` through `probe`.
// A trim's stream copy that fails, leaves fewer than 128 bytes, does not start its time line
// at the source's origin or does not check out is followed by one re-encode; a user's cancel
// ends the job instead. Throws the runner's texts, the source check's, the job's message for a
// run without output, or check_edit_output's text for an output that does not check out.
RenderedFile render_trim(const std::filesystem::path& ffmpeg, TrimJob job, const std::filesystem::path& source,
                         std::string_view extension, std::uint64_t start_ms, std::uint64_t end_ms,
                         const std::string& task_id, app::EventSink* sink,
                         const std::filesystem::path& work_parent = {},
                         const StreamProbe& probe = ffprobe_stream_probe());

}  // namespace brevonix::vault_editing
