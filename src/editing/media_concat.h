#pragma once
// Video facts of one clip as ffprobe tells them, and joining clips: losslessly with the concat
// demuxer when every clip shares one stream layout, else through a filter graph that brings
// each clip to the first one's size, rate, pixel format and sound. The lossless join is checked
// by reading the MP4 layout of its output.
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

struct ProbedVideoSpec {
    std::string codec_name = "h264";  // lower case
    std::uint64_t duration_ms = 5000;
    std::uint32_t width = 1280;  // at least 2
    std::uint32_t height = 720;  // at least 2
    float fps = 24;              // 1..120
    bool has_audio = false;
    bool duration_known = false;  // the duration above was read, not assumed
};

// Never fails: without ffprobe, or on output it cannot read, the defaults.
ProbedVideoSpec probe_video_stream_spec(const std::filesystem::path& file);
// The same from ffprobe's JSON text (streams codec_type, codec_name, width, height,
// r_frame_rate; format duration).
ProbedVideoSpec parse_video_probe_json(std::string_view json_text);

// The `-filter_complex` text for clips of any layout; `specs` holds at least one clip.
std::string build_heterogeneous_concat_filter(const std::vector<ProbedVideoSpec>& specs);

// The concat demuxer's list: "file '{}'" per clip, a single quote written as '\''.
std::string concat_list_text(const std::vector<std::filesystem::path>& clips);

// Every clip equals the first in size, codec and sound, with a frame rate less than 0.5 apart.
bool clips_share_layout(const std::vector<ProbedVideoSpec>& specs);

struct ConcatRender {
    RenderedFile output;
    bool lossless = false;
    bool index_reserved = false;  // the lossless join wrote its index ahead of the media in one pass
};

// The layout of an MP4/MOV file as its atoms tell it, read from the atom headers and the index
// (`moov`) alone, never the media.
struct Mp4Atom {
    std::string type;  // four characters
    std::uint64_t offset = 0;
    std::uint64_t size = 0;    // header included
    std::uint64_t header = 8;  // 16 with a 64-bit size
};

// The top-level atoms in file order. Nothing when the file cannot be read or its atoms do not
// cover it exactly: an atom shorter than its header, one running past the end, or bytes left
// over that are no atom.
std::optional<std::vector<Mp4Atom>> read_mp4_top_atoms(const std::filesystem::path& file);

// The size of the file's `moov` atom, when the file's atoms cover it exactly and hold one.
std::optional<std::uint64_t> mp4_index_size(const std::filesystem::path& file);

// True when the file is whole and starts playing before it is read to its end: its atoms cover
// it exactly, exactly one `moov` lies before the first `mdat`, and every chunk offset of every
// track points inside an `mdat`'s data. `max_index` bounds the index read into memory.
bool mp4_index_leads(const std::filesystem::path& file, std::uint64_t max_index = 256ull << 20);

// The sample descriptions (`stsd`: codec and its set-up) of every track in the file's index, in
// track order. Nothing when the file is no MP4/MOV whose index can be read.
std::optional<std::vector<std::string>> mp4_sample_descriptions(const std::filesystem::path& file,
                                                                std::uint64_t max_index = 64ull << 20);

// True when every clip is an MP4/MOV whose tracks are described byte for byte as the first's:
// their packets can be joined as they are stored.
bool clips_share_sample_descriptions(const std::vector<std::filesystem::path>& clips);

// Room to reserve at the front of a lossless join for its index, in bytes: twice the clips' own
// indexes together when they are MP4/MOV files, else an allowance per second of play. Nothing
// when it would be unreasonably large (the join then moves its index to the front afterwards).
std::optional<std::uint64_t> concat_index_room(const std::vector<std::filesystem::path>& clips,
                                               const std::vector<ProbedVideoSpec>& specs);

inline constexpr const char* kConcatKind = "concat";

// Joins the clips in order into one MP4 under the task id, trying the lossless join first
// when the clips share a layout. The lossless join writes its index into room reserved at the
// front (`index_room`, else `concat_index_room`) in one pass; when the index did not fit, or
// the result is not whole, the join runs once more and moves its index to the front afterwards.
// A lossless join is kept only when `probe` finds it checks out against the clips (picture,
// sound when any clip has it, their summed length, the first clip's frame rate): packets of
// different containers can join into a file that plays at twice the rate for half the time.
// A cancel ends the job at once; any other failure of the lossless join falls through to the
// re-encode. Throws the runner's text, the work folder's or list file's system text,
// check_edit_output's text for a re-encode that does not check out, or "读取拼接成片失败：{}".
// The work folder is made in `work_parent` (see MediaWorkDir).
ConcatRender render_concat(const std::filesystem::path& ffmpeg, const std::vector<std::filesystem::path>& clips,
                           const std::vector<ProbedVideoSpec>& specs, std::uint64_t total_ms,
                           const std::string& task_id, app::EventSink* sink,
                           const std::filesystem::path& work_parent = {},
                           std::optional<std::uint64_t> index_room = std::nullopt,
                           const StreamProbe& probe = ffprobe_stream_probe());

// What a join of these clips must give: picture, sound when any clip has it, and the clips'
// summed length when every clip's is known.
OutputExpectation expected_concat(const std::vector<ProbedVideoSpec>& specs);

}  // namespace brevonix::vault_editing
