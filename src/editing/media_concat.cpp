/*
 * Joins several clips into one MP4, by copying their packets when the clips are alike and by
 * re-encoding them otherwise. Clip specs parsed from ffprobe's JSON decide which way is tried
 * first and what the result must look like. The copying way asks ffmpeg to reserve room for the
 * index at the front, and the atom readers here then prove from the file's bytes that the index
 * fitted. If that does not hold, a copy with a moved index or the re-encode follows, each writing
 * to the same output path. A helper thread starts disk writes while ffmpeg is still producing the
 * file.
 */
#include "editing/media_concat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/atomic_write.h"
#include "common/child_process.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_codec.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "editing/media_job_support.h"
#include "media/media_probe.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;
using codec::json;

namespace {

// The whole trimmed text must be a finite number: "25x", an empty string, "inf" and "nan" all give
// nothing.
std::optional<double> parse_number(std::string_view text) {
    const std::string copy(text::trim(text));
    if (copy.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Raises 0 and 1 to 2, because the filter builder rounds sizes down to even numbers and would
// otherwise turn them into 0. A value that is no integer, or is negative, gives nothing and leaves
// the caller's default in place.
std::optional<std::uint32_t> dimension(const json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 2, UINT32_MAX));
    }
    const auto n = v.get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 2, UINT32_MAX));
}

// Milliseconds as seconds with exactly three decimals.
std::string three_decimals(double seconds) { return fmt::format("{:.3f}", seconds); }

// The size must exceed `more_than`, not just reach it. File system errors count as unusable and do
// not throw.
bool output_usable(const fs::path& path, std::uintmax_t more_than) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const auto size = fs::file_size(path, ec);
    return !ec && size > more_than;
}

// Big-endian, as MP4 stores its numbers: the bytes 00 00 01 00 give 256.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// Reads exactly `size` bytes or reports failure. pread may return fewer bytes than asked, so the
// loop continues from where it stopped; reaching the end of the file early is a failure.
bool read_at(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto* at = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, at, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Span {
    std::uint64_t begin, end;  // of the data, after the header
};

// The atoms directly inside `data` (the body of a container atom), each as its type and body.
// Calls `fn(type, body)` per atom; false when the atoms do not cover the body exactly.
template <class Fn>
bool for_each_child(std::string_view data, Fn&& fn) {
    std::size_t at = 0;
    while (at < data.size()) {
        // An atom starts with a four-byte size and a four-byte type, so fewer than 8 remaining
        // bytes cannot be one.
        if (data.size() - at < 8) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
        std::uint64_t size = be32(p);
        std::size_t header = 8;
        // Size 1 means that the real size follows the type as 64 bits, which makes the header 16
        // bytes long.
        if (size == 1) {
            if (data.size() - at < 16) return false;
            size = be64(p + 8);
            header = 16;
        } else if (size == 0) {
            // Size 0 stands for an atom that fills the rest of its container.
            size = data.size() - at;
        }
        // The lower bound guarantees progress, since each round advances by at least 8 bytes. The
        // upper bound keeps the body inside `data`.
        if (size < header || size > data.size() - at) return false;
        if (!fn(data.substr(at + 4, 4), data.substr(at + header, size - header))) return false;
        at += size;
    }
    return true;
}

// Every chunk offset of every track lies inside one of `media`; at least one track has chunks.
bool chunks_inside(std::string_view moov_body, const std::vector<Span>& media) {
    bool any_table = false;
    auto inside = [&](std::uint64_t offset) {
        for (const Span& s : media)
            if (offset >= s.begin && offset < s.end) return true;
        return false;
    };
    // Skips four bytes of version and flags, then reads the entry count and the offsets, 8 bytes
    // each in co64 and 4 in stco.
    auto check_table = [&](std::string_view body, bool wide) {
        if (body.size() < 8) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(body.data());
        const std::uint64_t count = be32(p + 4);
        const std::size_t width = wide ? 8 : 4;
        // Dividing the room instead of multiplying the count rules out overflow. An stco body of
        // 16 bytes has room for (16 - 8) / 4 = 2 entries, so a count of 3 is refused before
        // anything is read.
        if (count > (body.size() - 8) / width) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const unsigned char* e = p + 8 + i * width;
            if (!inside(wide ? be64(e) : be32(e))) return false;
        }
        any_table = true;
        return true;
    };
    // moov > trak > mdia > minf > stbl > stco | co64
    auto descend = [&](auto&& self, std::string_view body, int depth) -> bool {
        static constexpr std::string_view kPath[] = {"trak", "mdia", "minf", "stbl"};
        return for_each_child(body, [&](std::string_view type, std::string_view child) {
            // Depth picks the one type to enter at this level. Other atoms return true to be
            // passed over, because false would end the whole walk as a failure.
            if (depth < 4) return type == kPath[depth] ? self(self, child, depth + 1) : true;
            if (type == "stco") return check_table(child, false);
            if (type == "co64") return check_table(child, true);
            return true;
        });
    };
    return descend(descend, moov_body, 0) && any_table;
}

// Starts the disk writes of a file while a child process is still writing it, so that the
// flush to disk when it is stored finds little left to do. Only starts writes (no waiting for
// them); a file that never appears, or a failure, just leaves the flush its whole work.
class WritebackWhileWritten {
public:
    explicit WritebackWhileWritten(fs::path file) : file_(std::move(file)), thread_([this] { run(); }) {}
    // The flag is set under the mutex so that the thread cannot miss it between testing it and
    // going to sleep. Joining here keeps the members alive until run() has left them.
    ~WritebackWhileWritten() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    WritebackWhileWritten(const WritebackWhileWritten&) = delete;
    WritebackWhileWritten& operator=(const WritebackWhileWritten&) = delete;

private:
    static constexpr off_t kStep = off_t{32} << 20;  // whole steps only: the file's end still moves

    // Wakes every 100 ms until stop_ is set, holding the mutex during each pass, so the destructor
    // may wait for the pass in progress. A failing fstat or sync_file_range ends the thread
    // quietly.
    void run() {
        UniqueFd fd;
        off_t started = 0;
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
            // ffmpeg may not have created the file yet, so a failed open is tried again at the
            // next tick. Once open, the descriptor is kept.
            if (fd.get() < 0) {
                const int raw = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
                if (raw < 0) continue;
                fd = UniqueFd(raw);
            }
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0) return;
            // Rounds down to full steps: at 100 MiB written, 96 MiB are handed to the disk, and
            // the next range begins there.
            const off_t whole = st.st_size / kStep * kStep;
            if (whole <= started) continue;
            if (::sync_file_range(fd.get(), started, whole - started, SYNC_FILE_RANGE_WRITE) != 0) return;
            started = whole;
        }
    }

    fs::path file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last so that it is initialised last: run() starts at once and needs the path,
    // mutex, condition variable and flag already built.
    std::thread thread_;
};

// Index room for a clip that is no MP4/MOV: per second of play, every frame and up to 100 sound
// packets, each at most 40 bytes across the sample tables.
std::uint64_t index_allowance(const ProbedVideoSpec& spec) {
    // One extra second covers rounding and very short clips. A 10 s clip at 30 fps gets 11 * (30 +
    // 100) * 40 = 57200 bytes.
    const double seconds = static_cast<double>(spec.duration_ms) / 1000.0 + 1.0;
    return static_cast<std::uint64_t>(seconds * (static_cast<double>(spec.fps) + 100.0) * 40.0);
}

// The room starts from 64 KiB whatever the clips are; beyond the 64 MiB limit below,
// concat_index_room gives no room at all.
constexpr std::uint64_t kIndexRoomBase = 64 * 1024;
constexpr std::uint64_t kIndexRoomMax = 64ull << 20;

}  // namespace

// Reads just the atom headers and jumps over the bodies, so the cost depends on the number of
// atoms, not on the file's size. The atoms must cover the file exactly, or the result is nothing;
// an empty file gives an empty list.
std::optional<std::vector<Mp4Atom>> read_mp4_top_atoms(const fs::path& file) {
    const int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return std::nullopt;
    UniqueFd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto file_size = static_cast<std::uint64_t>(st.st_size);

    std::vector<Mp4Atom> atoms;
    std::uint64_t at = 0;
    while (at < file_size) {
        unsigned char head[16];
        if (file_size - at < 8 || !read_at(fd.get(), at, head, 8)) return std::nullopt;
        std::uint64_t size = be32(head);
        std::uint64_t header = 8;
        if (size == 1) {
            // The 64-bit size goes behind the first 8 bytes in `head`, leaving the type at head +
            // 4 intact for the entry below.
            if (file_size - at < 16 || !read_at(fd.get(), at + 8, head + 8, 8)) return std::nullopt;
            size = be64(head + 8);
            header = 16;
        } else if (size == 0) {
            size = file_size - at;  // the last atom, running to the end
        }
        // Keeps `at` from passing the end of the file and from standing still. Later code also
        // relies on size >= header when it subtracts the two.
        if (size < header || size > file_size - at) return std::nullopt;
        atoms.push_back(Mp4Atom{std::string(reinterpret_cast<const char*>(head + 4), 4), at, size, header});
        at += size;
    }
    return atoms;
}

// The size counts the atom's header too. A file that is no well-formed MP4, or has no moov, gives
// nothing, and concat_index_room then estimates instead.
std::optional<std::uint64_t> mp4_index_size(const fs::path& file) {
    const auto atoms = read_mp4_top_atoms(file);
    if (!atoms) return std::nullopt;
    for (const Mp4Atom& a : *atoms)
        if (a.type == "moov") return a.size;
    return std::nullopt;
}

namespace {

// The body of the file's one `moov` atom, read into memory when it is at most `max_index` bytes.
std::optional<std::string> read_index_body(const fs::path& file, const Mp4Atom& moov, std::uint64_t max_index) {
    // Checked before the allocation, so a huge size in the file cannot claim that much memory.
    if (moov.size > max_index) return std::nullopt;
    const int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return std::nullopt;
    UniqueFd fd(raw);
    std::string index(static_cast<std::size_t>(moov.size - moov.header), '\0');
    if (!read_at(fd.get(), moov.offset + moov.header, index.data(), index.size())) return std::nullopt;
    return index;
}

}  // namespace

// True when exactly one moov stands before all mdat atoms and its chunk offsets point into their
// bodies. The order alone would not do: an index that outgrew its room can still come first while
// the media behind it is damaged.
bool mp4_index_leads(const fs::path& file, std::uint64_t max_index) {
    const auto atoms = read_mp4_top_atoms(file);
    if (!atoms) return false;
    const Mp4Atom* moov = nullptr;
    std::vector<Span> media;
    for (const Mp4Atom& a : *atoms) {
        if (a.type == "moov") {
            if (moov || !media.empty()) return false;  // a second index, or one after the media
            moov = &a;
        } else if (a.type == "mdat") {
            // The span leaves out the header: an mdat at 1000 with an 8-byte header and size 500
            // covers 1008 up to, but not including, 1500.
            media.push_back(Span{a.offset + a.header, a.offset + a.size});
        }
    }
    if (!moov || media.empty()) return false;
    const auto index = read_index_body(file, *moov, max_index);
    return index && chunks_inside(*index, media);
}

// Gives the raw body of each stsd atom in file order, one entry per sample table that has one. The
// bytes are meant for comparison and are not interpreted.
std::optional<std::vector<std::string>> mp4_sample_descriptions(const fs::path& file, std::uint64_t max_index) {
    const auto atoms = read_mp4_top_atoms(file);
    if (!atoms) return std::nullopt;
    const auto moov = std::find_if(atoms->begin(), atoms->end(), [](const Mp4Atom& a) { return a.type == "moov"; });
    if (moov == atoms->end()) return std::nullopt;
    const auto index = read_index_body(file, *moov, max_index);
    if (!index) return std::nullopt;
    std::vector<std::string> out;
    // moov > trak > mdia > minf > stbl > stsd
    auto descend = [&](auto&& self, std::string_view body, int depth) -> bool {
        static constexpr std::string_view kPath[] = {"trak", "mdia", "minf", "stbl"};
        return for_each_child(body, [&](std::string_view type, std::string_view child) {
            if (depth < 4) return type == kPath[depth] ? self(self, child, depth + 1) : true;
            if (type == "stsd") out.emplace_back(child);
            return true;
        });
    };
    // Finding no description counts as failure, so two files without any cannot pass as equal.
    if (!descend(descend, *index, 0) || out.empty()) return std::nullopt;
    return out;
}

// Compares each clip with the first one, both in the number of descriptions and in their bytes. An
// unreadable clip makes the answer false, which merely keeps the packet conversion on.
bool clips_share_sample_descriptions(const std::vector<fs::path>& clips) {
    if (clips.empty()) return false;
    const auto first = mp4_sample_descriptions(clips.front());
    if (!first) return false;
    return std::all_of(clips.begin() + 1, clips.end(), [&](const fs::path& clip) {
        const auto other = mp4_sample_descriptions(clip);
        return other && *other == *first;
    });
}

std::optional<std::uint64_t> concat_index_room(const std::vector<fs::path>& clips,
                                               const std::vector<ProbedVideoSpec>& specs) {
    std::uint64_t room = kIndexRoomBase;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto own = mp4_index_size(clips[i]);
        // Twice the clip's own index leaves space for tables that grow in the join. Two clips with
        // 100 KiB each ask for 64 + 200 + 200 = 464 KiB. A clip without a spec is estimated from
        // the default one.
        room += own ? 2 * *own : index_allowance(i < specs.size() ? specs[i] : ProbedVideoSpec{});
        if (room > kIndexRoomMax) return std::nullopt;
    }
    return room;
}

// Parses without exceptions and fills in what it finds; a missing or malformed field keeps its
// default. If there are several video streams, the values of the later ones win.
ProbedVideoSpec parse_video_probe_json(std::string_view json_text) {
    ProbedVideoSpec spec;
    const json doc = json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return spec;

    if (auto f = doc.find("format"); f != doc.end() && f->is_object()) {
        if (auto d = f->find("duration"); d != f->end() && d->is_string()) {
            // Lengths up to 0.05 s count as unknown, so duration_known stays unset and no total
            // length is demanded of the join. "2.5" becomes 2500 ms.
            if (auto secs = parse_number(d->get<std::string>()); secs && *secs > 0.05) {
                spec.duration_ms = static_cast<std::uint64_t>(*secs * 1000.0);
                spec.duration_known = true;
            }
        }
    }
    auto streams = doc.find("streams");
    if (streams == doc.end() || !streams->is_array()) return spec;
    for (const json& s : *streams) {
        if (!s.is_object()) continue;
        auto type = s.find("codec_type");
        if (type == s.end() || !type->is_string()) continue;
        const std::string kind = type->get<std::string>();
        if (kind == "audio") {
            spec.has_audio = true;
        } else if (kind == "video") {
            if (auto w = s.find("width"); w != s.end())
                if (auto v = dimension(*w)) spec.width = *v;
            if (auto h = s.find("height"); h != s.end())
                if (auto v = dimension(*h)) spec.height = *v;
            if (auto c = s.find("codec_name"); c != s.end() && c->is_string())
                spec.codec_name = text::to_lower(c->get<std::string>());
            if (auto r = s.find("r_frame_rate"); r != s.end() && r->is_string()) {
                const std::string rate = r->get<std::string>();
                const auto slash = rate.find('/');
                if (slash != std::string::npos) {
                    // The rate is a fraction: "30000/1001" gives about 29.97, while "0/0" is
                    // ignored and leaves the default. The clamp keeps the result between 1 and
                    // 120.
                    const auto num = parse_number(std::string_view(rate).substr(0, slash));
                    const auto den = parse_number(std::string_view(rate).substr(slash + 1));
                    if (num && den && *num > 0 && *den > 0)
                        spec.fps = static_cast<float>(std::clamp(*num / *den, 1.0, 120.0));
                }
            }
        }
    }
    return spec;
}

// Every failure here, from a missing ffprobe to a timeout or an exception, ends in a default spec,
// so a caller cannot tell it from a file that revealed nothing.
ProbedVideoSpec probe_video_stream_spec(const fs::path& file) {
    const auto ffprobe = media_multimodal::find_media_binary("ffprobe");
    if (!ffprobe) return {};
    platform::ChildOptions options;
    options.capture_stdout = true;
    options.time_limit = media_multimodal::kProbeTimeLimit;
    try {
        const auto run = platform::run_child(
            *ffprobe,
            {"-v", "error", "-protocol_whitelist", "file,pipe", "-show_entries",
             "stream=codec_type,codec_name,width,height,r_frame_rate:format=duration", "-of", "json", path_text(file)},
            options);
        if (run.timed_out) return {};
        return parse_video_probe_json(run.stdout_bytes);
    } catch (const std::exception&) {
        return {};
    }
}

// The first clip sets the picture size and frame rate for all, so `specs` must not be empty. Each
// input gets its own chain with labelled outputs, and a last chain feeds those labels to concat.
std::string build_heterogeneous_concat_filter(const std::vector<ProbedVideoSpec>& specs) {
    const ProbedVideoSpec& first = specs.front();
    // yuv420p halves both dimensions for colour, so odd sizes are rounded down: 1081 becomes 1080.
    const std::uint32_t w = first.width / 2 * 2;
    const std::uint32_t h = first.height / 2 * 2;
    const long f = std::clamp(std::lround(static_cast<double>(first.fps)), 15L, 60L);
    const bool any_audio = std::any_of(specs.begin(), specs.end(), [](const auto& s) { return s.has_audio; });

    std::vector<std::string> parts;
    std::string pads;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // The picture is fitted without distortion and centred on black. A 640x480 clip on a
        // 1920x1080 canvas is scaled to 1440x1080 with 240 black pixels on each side.
        parts.push_back(fmt::format("[{}:v]scale={}:{}:force_original_aspect_ratio=decrease,pad={}:{}:(ow-iw)/2:(oh-ih)/"
                                    "2:black,setsar=1,fps={},format=yuv420p[v{}]",
                                    i, w, h, w, h, f, i));
        if (!any_audio) {
            pads += fmt::format("[v{}]", i);
            continue;
        }
        if (specs[i].has_audio) {
            parts.push_back(fmt::format("[{}:a]aresample=48000,aformat=channel_layouts=stereo[a{}]", i, i));
        } else {
            // The concat filter needs the same streams from every part, so a silent clip gets
            // generated silence as long as its picture, and at least 0.2 s.
            const double secs = std::max(static_cast<double>(specs[i].duration_ms) / 1000.0, 0.2);
            parts.push_back(fmt::format("anullsrc=channel_layout=stereo:sample_rate=48000,atrim=0:{}[a{}]",
                                        three_decimals(secs), i));
        }
        // Concat expects its inputs part by part, picture before sound: [v0][a0][v1][a1] for two
        // clips.
        pads += fmt::format("[v{}][a{}]", i, i);
    }
    parts.push_back(any_audio ? fmt::format("{}concat=n={}:v=1:a=1[outv][outa]", pads, specs.size())
                              : fmt::format("{}concat=n={}:v=1:a=0[outv]", pads, specs.size()));
    return fmt::format("{}", fmt::join(parts, ";"));
}

// Inside single quotes the demuxer knows no escape, so a quote in a path closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string concat_list_text(const std::vector<fs::path>& clips) {
    std::string out;
    for (const fs::path& clip : clips) {
        std::string escaped;
        for (char c : path_text(clip)) {
            if (c == '\'') escaped += "'\\''";
            else escaped += c;
        }
        out += fmt::format("file '{}'\n", escaped);
    }
    return out;
}

// Needs at least one spec. Rates may differ by less than 0.5, so 29.97 and 30 match while 25 and
// 30 do not. A match just permits the attempt at copying; the result is still checked.
bool clips_share_layout(const std::vector<ProbedVideoSpec>& specs) {
    const ProbedVideoSpec& first = specs.front();
    return std::all_of(specs.begin(), specs.end(), [&](const ProbedVideoSpec& s) {
        return s.width == first.width && s.height == first.height && s.codec_name == first.codec_name &&
               s.has_audio == first.has_audio && std::fabs(s.fps - first.fps) < 0.5f;
    });
}

OutputExpectation expected_concat(const std::vector<ProbedVideoSpec>& specs) {
    OutputExpectation want;
    want.video = true;
    want.audio = std::any_of(specs.begin(), specs.end(), [](const ProbedVideoSpec& s) { return s.has_audio; });
    // One clip of unknown length makes the sum meaningless, so the expected duration is then left
    // open and not guessed.
    if (!specs.empty() &&
        std::all_of(specs.begin(), specs.end(), [](const ProbedVideoSpec& s) { return s.duration_known; })) {
        std::uint64_t sum = 0;
        for (const ProbedVideoSpec& s : specs) sum += s.duration_ms;
        want.duration_ms = sum;
    }
    return want;
}

// Tries up to three runs under one task id: copy with reserved index room, copy with the index
// moved afterwards, and re-encode. The first one whose output passes its checks is kept.
ConcatRender render_concat(const fs::path& ffmpeg, const std::vector<fs::path>& clips,
                           const std::vector<ProbedVideoSpec>& specs, std::uint64_t total_ms,
                           const std::string& task_id, app::EventSink* sink, const fs::path& work_parent,
                           std::optional<std::uint64_t> index_room, const StreamProbe& probe) {
    const OutputExpectation want = expected_concat(specs);
    // Copying must preserve the frame rate, so it is checked as well. The re-encode is held to
    // `want` without a rate, because its filter rounds and limits the rate.
    OutputExpectation lossless_want = want;
    if (!specs.empty()) lossless_want.fps = specs.front().fps;
    const auto lossless_checks_out = [&](const fs::path& file) { return !output_fault(probe(file), lossless_want); };
    MediaWorkDir work("{}", work_parent);
    const fs::path output = work.path() / "concat.mp4";
    media_tasks::PartialFileGuard guard(output);

    bool lossless = false;
    bool index_reserved = false;
    if (clips_share_layout(specs)) {
        const fs::path list = work.path() / "concat_list.txt";
        media::write_atomic_impl(list, concat_list_text(clips), false);
        // The whitelist is inherited by the files the list names. Clips set up byte for byte alike
        // need no conversion of their packets: by default the demuxer rewrites every H.264 packet
        // with start codes and the muxer rewrites it back, a pass over every byte. Clips set up
        // differently keep it, so each part carries its own parameter sets.
        std::vector<std::string> join = {"-f", "concat", "-safe", "0", "-protocol_whitelist", "file,pipe"};
        if (clips_share_sample_descriptions(clips)) join.insert(join.end(), {"-auto_convert", "0"});
        join.insert(join.end(), {"-i", path_text(list), "-c", "copy"});
        // Returns true when ffmpeg finished and left more than 256 bytes. `join` is copied, so a
        // second call starts from the same base arguments. The writeback thread is joined on
        // return, before the caller inspects or removes the file.
        auto run_join = [&](std::vector<std::string> placement) {
            std::vector<std::string> args = join;
            args.insert(args.end(), placement.begin(), placement.end());
            args.push_back(path_text(output));
            const WritebackWhileWritten writeback(output);
            try {
                media_tasks::run_ffmpeg_with_progress(ffmpeg, args, total_ms, task_id, kConcatKind,
                                                      "正在无损极速拼接分镜视频…", sink);
                return output_usable(output, 256);
            } catch (const std::exception& e) {
                // A user's cancel ends the job: it never turns into a further run under the same task.
                if (is_cancellation(e)) throw;
                return false;
            }
        };
        // One pass with the index written into room kept at the front. ffmpeg reports success
        // even when the index outgrew the room and overwrote the media's start, so the file is
        // checked: whole, index first, every chunk inside the media data.
        // A run that failed outright is the lossless join's failure: the re-encode follows.
        if (!index_room) index_room = concat_index_room(clips, specs);
        // Without an estimate, as for an index beyond the limit, the reserving run is skipped and
        // the copy with a moved index comes first.
        bool copy_then_move = !index_room;
        if (index_room) {
            const bool joined = run_join({"-moov_size", std::to_string(*index_room)});
            index_reserved = joined && mp4_index_leads(output);
            lossless = index_reserved && lossless_checks_out(output);
            // The second copy is worth running only if the first one finished but its index did
            // not fit. If the index fitted and the probe still found a fault, copying itself is at
            // fault and the re-encode follows.
            copy_then_move = joined && !index_reserved;
        }
        // The join as a plain copy whose index is moved to the front by a second pass over the file.
        if (copy_then_move) {
            std::error_code ignored;
            fs::remove(output, ignored);
            lossless = run_join({"-movflags", "+faststart"}) && lossless_checks_out(output);
        }
        // A reserved index says something only about a lossless result; the re-encode replaces
        // that file and places its index differently.
        if (!lossless) index_reserved = false;
    }
    if (!lossless) {
        std::vector<std::string> args;
        // The inputs go in clip order, because the filter text addresses clip i as input i.
        for (const fs::path& clip : clips) append_local_input(args, clip);
        args.insert(args.end(), {"-filter_complex", build_heterogeneous_concat_filter(specs), "-map", "[outv]"});
        // The filter creates [outa] under this same condition, and mapping a label that does not
        // exist would make ffmpeg fail.
        if (std::any_of(specs.begin(), specs.end(), [](const auto& s) { return s.has_audio; }))
            args.insert(args.end(), {"-map", "[outa]", "-c:a", "aac", "-b:a", "192k"});
        args.insert(args.end(),
                    {"-c:v", "libx264", "-preset", "fast", "-crf", "20", "-movflags", "+faststart", path_text(output)});
        const WritebackWhileWritten writeback(output);
        media_tasks::run_ffmpeg_with_progress(ffmpeg, args, total_ms, task_id, kConcatKind,
                                              "正在对齐分辨率与音轨并拼接成片…", sink);
        // No other way is left after the re-encode, so a fault here ends the job with an error,
        // where a faulty copy just led to the next attempt.
        check_edit_output(probe, output, want, "拼接成片");
    }
    // The work folder moves into the result, and the guard is told to keep the file only after
    // that has succeeded.
    RenderedFile rendered = finished_output(std::move(work), output, "读取拼接成片失败：{}");
    guard.keep();
    return ConcatRender{std::move(rendered), lossless, index_reserved};
}

}  // namespace brevonix::vault_editing
