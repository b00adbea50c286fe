/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print or write into optional
 * facts. There are two ways in: the stream summary runs a narrow probe and hands its JSON to a
 * parser that also works alone on text, while the fuller analysis reads the whole probe output
 * itself. The fuller one starts the poster grab on a second thread while ffprobe runs, and keeps
 * or repeats that poster once the clip's length is known. A failed step leaves its field empty and
 * the rest goes on.
 */
#include "media/media_probe.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/atomic_write.h"
#include "common/child_process.h"
#include "common/file_io.h"
#include "common/text.h"
#include "media/image_inspect.h"
#include "media/scratch_dir.h"

namespace brevonix::media_multimodal {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An earlier folder wins, so the ffmpeg-full build is preferred to a plain Homebrew one, and both
// to whatever PATH would name.
constexpr std::array<std::string_view, 4> kFixedToolFolders = {
    "/opt/homebrew/opt/ffmpeg-full/bin", "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
// An upper bound: the scale filter takes the smaller of this and the frame's own width, so a
// 320-pixel clip is not enlarged.
constexpr std::uint32_t kPosterWidth = 560;
// Strictly below this a clip is grabbed from its start only; at exactly 600 ms the half-second
// mark is still tried first.
constexpr std::uint64_t kShortClipMs = 600;

// A whole-text decimal number: an optional sign, digits, fraction, exponent, "inf", "nan".
template <class Float>
std::optional<Float> parse_float(std::string_view s) {
    // from_chars accepts a minus sign but no plus, so one plus is taken off here; "++5" is still
    // refused by the next line.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    Float value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end must be reached as well: "12.5s" would otherwise pass as 12.5.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Seconds as text to whole milliseconds (halves away from zero); only finite values over 0.
std::optional<std::uint64_t> seconds_text_to_ms(const json& value) {
    // Only a JSON string is read: "12.5" gives 12500, while a bare JSON number or a text such as
    // "N/A" gives nothing.
    if (!value.is_string()) return std::nullopt;
    const auto seconds = parse_float<double>(value.get_ref<const std::string&>());
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
    // The positive check was made before rounding, so "0.0004" passes it and comes out as 0 ms.
    const double ms = std::round(*seconds * 1000.0);
    // As a double the largest 64-bit integer rounds up to 2^64, hence >= and not >: a value of
    // 2^64 must not reach the cast, which would be undefined for it.
    if (ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

// The JSON library stores a non-negative whole number as unsigned, so negatives, fractions and
// strings give nothing here. A value above 32 bits is dropped, not cut down to a wrong size.
std::optional<std::uint32_t> pixel_count(const json& stream, const char* key) {
    const auto it = stream.find(key);
    if (it == stream.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// An absent member and one of another type look the same to the caller; the type test matters
// because asking the library for a string from a number would throw.
std::optional<std::string> text_member(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// ffprobe writes rates as ratios and uses "0/0" for an unknown one, which parse_fps_ratio refuses
// because its parts are not above zero.
std::optional<float> fps_member(const json& stream, const char* key) {
    const auto text = text_member(stream, key);
    return text ? parse_fps_ratio(*text) : std::nullopt;
}

// What one grabbed frame yields; thumb_webp holds the same bytes that are written to the thumbnail
// file.
struct Poster {
    std::vector<std::string> palette;
    std::optional<std::string> dominant_hex;
    std::string thumb_webp;
};

// The first frame that decodes, from half a second in (or from the start for short clips).
std::optional<Poster> grab_poster(const fs::path& media, std::optional<std::uint64_t> duration_ms,
                                  const fs::path& thumbnail_output) {
    // ffmpeg writes one PNG frame into a scratch folder; that file is read back, turned into
    // colours and a WebP, and only the WebP goes to thumbnail_output.
    const auto ffmpeg = find_media_binary("ffmpeg");
    if (!ffmpeg) return std::nullopt;
    const auto scratch = media::ScratchDir::create();
    if (!scratch) return std::nullopt;
    const fs::path poster = scratch->path() / "poster.png";
    // The start is the fallback when half a second in gives no picture, as happens when the length
    // is unknown and the clip is shorter than that. A clip known to last 400 ms goes straight to
    // "0".
    std::vector<std::string> positions = {"0.5", "0"};
    if (duration_ms && *duration_ms < kShortClipMs) positions = {"0"};

    platform::ChildOptions options;
    options.time_limit = kFrameGrabTimeLimit;
    options.inherit_output = true;
    for (const std::string& position : positions) {
        try {
            // The -y lets the second position overwrite a file left by the first. In the filter,
            // the quotes keep the comma inside min() from being read as the next filter, and -1
            // lets the height follow the aspect ratio.
            const auto run = platform::run_child(
                *ffmpeg,
                {"-y", "-loglevel", "error", "-ss", position, "-protocol_whitelist", "file,pipe", "-i",
                 fs::absolute(media).string(), "-vframes", "1",
                 "-vf", "scale='min(" + std::to_string(kPosterWidth) + ",iw)':-1", poster.string()},
                options);
            if (!run.succeeded()) continue;
            // A good exit code does not prove that there is a picture, so a result that does not
            // decode, or an exception on the way, moves on to the next position.
            const auto extracted = extract_palette_and_webp_from_image_bytes(read_file_bytes(poster));
            if (!extracted) continue;
            // The inner try keeps a failed write apart from a failed grab: it ends the whole
            // attempt, since a frame from another position would have to go to the same place.
            try {
                media::write_atomic_impl(thumbnail_output, extracted->thumb_webp, false);
            } catch (const std::exception&) {
                return std::nullopt;
            }
            return Poster{extracted->palette, extracted->dominant_hex, extracted->thumb_webp};
        } catch (const std::exception&) {
            continue;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_media_binary_in(std::string_view name, std::span<const std::string_view> fixed_folders,
                                             const char* path_variable) {
    // The error code overload of exists makes a folder that cannot be looked into count as "not
    // found" instead of throwing.
    std::error_code ec;
    for (const std::string_view folder : fixed_folders) {
        fs::path candidate = fs::path(folder) / name;
        if (fs::exists(candidate, ec)) return candidate;
    }
    // A PATH that is not valid UTF-8 is ignored as a whole, its good entries included; the fixed
    // folders have been searched by then.
    if (!path_variable || !text::is_valid_utf8(path_variable)) return std::nullopt;
    std::string_view rest(path_variable);
    while (true) {
        const std::size_t colon = rest.find(':');
        // Without a further colon substr takes all that is left, so the last entry is handled
        // before the loop ends. "/a::/b" gives "/a", an empty entry and "/b".
        const fs::path folder(rest.substr(0, colon));
        // A relative entry (the empty one included) would depend on the current folder.
        if (folder.is_absolute()) {
            fs::path candidate = folder / name;
            if (fs::exists(candidate, ec)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<fs::path> find_media_binary(std::string_view name) {
    // getenv gives null when PATH is unset; then the fixed folders alone are searched.
    return find_media_binary_in(name, kFixedToolFolders, std::getenv("PATH"));
}

std::optional<float> parse_fps_ratio(std::string_view raw) {
    const std::string_view s = text::trim(raw);
    std::optional<float> rate;
    if (const std::size_t slash = s.find('/'); slash != std::string_view::npos) {
        const auto num = parse_float<float>(s.substr(0, slash));
        const auto den = parse_float<float>(s.substr(slash + 1));
        // Written as a negated "greater than" so that NaN, which fails each comparison, is refused
        // along with zero and negatives. Spaces beside the slash are not trimmed: "30 / 1" gives
        // nothing.
        if (!num || !den || !(*num > 0) || !(*den > 0)) return std::nullopt;
        // 30000/1001 is about 29.97003, times 100 rounds to 2997, back to 29.97. A ratio as small
        // as "1/1000" rounds to 0 here and is refused by the last check.
        rate = std::round(*num / *den * 100.0f) / 100.0f;
    } else {
        rate = parse_float<float>(s);
    }
    // An infinite rate cannot be stored in JSON; it is no rate.
    if (!rate || !std::isfinite(*rate) || !(*rate > 0)) return std::nullopt;
    return rate;
}

std::optional<StreamSummary> parse_stream_summary_json(std::string_view json_text) {
    // With exceptions switched off, malformed text gives a discarded value, which is no object and
    // so takes the same way out as a JSON array.
    const json probe = json::parse(json_text, nullptr, false);
    if (!probe.is_object()) return std::nullopt;
    StreamSummary out;
    if (const auto format = probe.find("format"); format != probe.end() && format->is_object()) {
        if (const auto d = format->find("duration"); d != format->end()) out.duration_ms = seconds_text_to_ms(*d);
    }
    std::optional<std::uint64_t> longest;
    if (const auto streams = probe.find("streams"); streams != probe.end() && streams->is_array()) {
        for (const json& stream : *streams) {
            if (!stream.is_object()) continue;
            const auto type = text_member(stream, "codec_type");
            // Cover art is listed as a video stream with attached_pic set; without this flag a
            // song with a cover would be counted as having video.
            bool cover = false;
            if (const auto disp = stream.find("disposition"); disp != stream.end() && disp->is_object()) {
                const auto pic = disp->find("attached_pic");
                cover = pic != disp->end() && pic->is_number_integer() && pic->get<std::int64_t>() != 0;
            }
            if (type == "video" && !cover) {
                // The first counted video stream alone decides the rate: if its rate is unusable,
                // video_fps stays empty and a later stream is not asked.
                if (out.video_streams++ == 0) out.video_fps = fps_member(stream, "avg_frame_rate");
            } else if (type == "audio") {
                ++out.audio_streams;
            } else {
                // Skipping here also keeps covers, subtitles and data streams from setting the
                // longest duration.
                continue;
            }
            if (const auto d = stream.find("duration"); d != stream.end())
                if (const auto ms = seconds_text_to_ms(*d); ms && (!longest || *ms > *longest)) longest = ms;
        }
    }
    // The container's duration wins even if a stream claims more. Without it, streams of "9.8" and
    // "10.0" seconds give 10000 ms.
    if (!out.duration_ms) out.duration_ms = longest;
    return out;
}

std::optional<StreamSummary> probe_stream_summary(const fs::path& media_file) {
    const auto ffprobe = find_media_binary("ffprobe");
    if (!ffprobe) return std::nullopt;
    try {
        platform::ChildOptions options;
        options.time_limit = kProbeTimeLimit;
        options.capture_stdout = true;
        // The entries asked for are exactly those that parse_stream_summary_json reads; a new
        // field there has to be requested here too.
        const auto run = platform::run_child(
            *ffprobe,
            {"-v", "quiet", "-protocol_whitelist", "file,pipe", "-show_entries",
             "stream=codec_type,avg_frame_rate,duration:stream_disposition=attached_pic:format=duration", "-of",
             "json", fs::absolute(media_file).string()},
            options);
        if (!run.succeeded()) return std::nullopt;
        return parse_stream_summary_json(run.stdout_bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

MultimodalAnalysis extract_video_or_audio_meta(const fs::path& media_file,
                                               const std::optional<fs::path>& thumbnail_output) {
    MultimodalAnalysis out;
    const auto ffprobe = find_media_binary("ffprobe");
    if (!ffprobe) return out;

    // The poster is made beside the probe, as for any clip that is not short (from half a second
    // in); both mostly wait for their program to start. A short clip's poster is made again from
    // the start once the probe has told its length.
    const std::optional<media::ScratchDir> early_dir =
        thumbnail_output ? media::ScratchDir::create() : std::optional<media::ScratchDir>();
    // Declared after early_dir on purpose of lifetime: it is destroyed first, and a future from
    // std::async waits in its destructor for the task. So the folder and the media_file reference
    // outlive the thread on each way out, though an early return may have to wait for the grab.
    std::future<std::optional<Poster>> early_poster;
    if (early_dir)
        early_poster = std::async(std::launch::async, [&media_file, at = early_dir->path() / "poster.webp"] {
            // No length is known yet, so both positions may be tried. Writing to the scratch
            // folder keeps thumbnail_output untouched until this poster is accepted.
            return grab_poster(media_file, std::nullopt, at);
        });

    json probe;
    try {
        platform::ChildOptions options;
        options.time_limit = kProbeTimeLimit;
        options.capture_stdout = true;
        const auto run = platform::run_child(
            *ffprobe,
            // Local files only: a playlist never makes the probe fetch the addresses it lists.
            {"-v", "quiet", "-protocol_whitelist", "file,pipe", "-print_format", "json", "-show_format", "-show_streams",
             fs::absolute(media_file).string()},
            options);
        if (run.succeeded()) probe = json::parse(run.stdout_bytes, nullptr, false);
    } catch (const std::exception&) {
        // A tool that cannot be started teaches nothing.
    }
    // After a failed run the value is still null, and after malformed output it is discarded; both
    // end here.
    if (!probe.is_object()) return out;

    std::optional<std::string> video_codec;
    std::optional<std::string> audio_codec;
    std::optional<float> fps;
    if (const auto format = probe.find("format"); format != probe.end() && format->is_object()) {
        if (const auto d = format->find("duration"); d != format->end()) out.duration_ms = seconds_text_to_ms(*d);
    }
    bool saw_video = false;
    if (const auto streams = probe.find("streams"); streams != probe.end() && streams->is_array()) {
        for (const json& stream : *streams) {
            if (!stream.is_object()) continue;
            const auto type = text_member(stream, "codec_type");
            // The disposition is not looked at, unlike in parse_stream_summary_json, so a cover
            // picture can be the stream that gives size, codec and rate.
            if (type == "video" && !saw_video) {
                saw_video = true;
                out.width = pixel_count(stream, "width");
                out.height = pixel_count(stream, "height");
                video_codec = text_member(stream, "codec_name");
                fps = fps_member(stream, "avg_frame_rate");
                // The second rate is consulted only when the average is unusable, for example
                // "0/0".
                if (!fps) fps = fps_member(stream, "r_frame_rate");
                // Only the first video stream can stand in for a missing container duration; an
                // audio stream's length is not used here.
                if (!out.duration_ms) {
                    if (const auto d = stream.find("duration"); d != stream.end()) out.duration_ms = seconds_text_to_ms(*d);
                }
            } else if (type == "audio" && !audio_codec) {
                // An audio stream without a codec name leaves this empty, so the next audio stream
                // gets its turn.
                audio_codec = text_member(stream, "codec_name");
            }
        }
    }

    if (thumbnail_output && saw_video) {
        const bool short_clip = out.duration_ms && *out.duration_ms < kShortClipMs;
        std::optional<Poster> poster;
        // An unknown length counts as not short, so the early poster is kept. Without an early
        // folder the grab runs now and writes straight to the output.
        if (early_poster.valid() && !short_clip) {
            poster = early_poster.get();
            try {
                // The early grab saved its file in the scratch folder only, so the bytes are
                // written again at the real place. If that fails the poster is dropped, so no
                // colours are reported without their thumbnail file.
                if (poster) media::write_atomic_impl(*thumbnail_output, poster->thumb_webp, false);
            } catch (const std::exception&) {
                poster.reset();
            }
        } else {
            poster = grab_poster(media_file, out.duration_ms, *thumbnail_output);
        }
        if (poster) {
            out.palette = std::move(poster->palette);
            out.dominant_hex = std::move(poster->dominant_hex);
            out.thumb_webp = std::move(poster->thumb_webp);
        }
    }
    // With none of the three known, preview_meta stays absent instead of being present but empty.
    if (video_codec || audio_codec || fps) {
        models::AssetPreviewMeta meta;
        meta.video_codec = std::move(video_codec);
        meta.audio_codec = std::move(audio_codec);
        meta.fps = fps;
        out.preview_meta = std::move(meta);
    }
    return out;
}

}  // namespace brevonix::media_multimodal
