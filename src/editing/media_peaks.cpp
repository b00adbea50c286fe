/*
 * Turns a media file into small previews by running ffmpeg and reducing its output. Peaks travel
 * through a pipe as raw samples and are folded into buckets in memory; stills go through files in
 * a temporary work folder and come back as base64 text. Requested counts are clamped first, so a
 * request for 0 or for millions still gives a bounded amount of work.
 */
#include "editing/media_peaks.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

#include "common/child_process.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "editing/media_job_support.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

std::uint32_t clamp_peak_buckets(std::uint64_t buckets) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(buckets, 8, 240));
}

std::uint32_t clamp_strip_count(std::uint64_t count) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(count, 2, 16));
}

std::vector<float> compute_pcm_peaks(std::string_view samples, std::uint64_t buckets) {
    const std::size_t n = clamp_peak_buckets(buckets);
    std::vector<float> peaks(n, 0.0f);
    // Two bytes make one sample; an odd last byte is ignored.
    const std::size_t count = samples.size() / 2;
    if (count == 0) return peaks;
    // Whole-number division: 20 samples in 8 buckets give a step of 2, so 16 samples are used.
    // With 5 samples the step is 1 and the last three buckets stay 0.
    const std::size_t step = std::max<std::size_t>(count / n, 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i * step;
        if (from >= count) break;
        const std::size_t to = std::min((i + 1) * step, count);
        int peak = 0;
        for (std::size_t k = from; k < to; ++k) {
            // Joining unsigned bytes by hand gives the same value on any host byte order. The
            // lowest sample, -32768, becomes 32768 as an int and so exactly 1.0.
            const auto v = static_cast<std::int16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        }
        peaks[i] = std::min(static_cast<float>(peak) / 32768.0f, 1.0f);
    }
    return peaks;
}

std::vector<float> audio_peaks_of(const fs::path& ffmpeg, const fs::path& source, std::uint64_t buckets) {
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error"};
    append_local_input(args, source);
    // The raw format must match what `compute_pcm_peaks` reads. At 4000 mono samples a second the
    // captured output grows by 8000 bytes per second of sound.
    args.insert(args.end(), {"-vn", "-ac", "1", "-ar", "4000", "-f", "s16le", "pipe:1"});
    platform::ChildOptions options;
    options.capture_stdout = true;
    options.time_limit = kPeaksTimeLimit;
    platform::ChildResult run;
    try {
        run = platform::run_child(ffmpeg, args, options);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("提取波形失败：{}", e.what()));
    }
    // Output from a failed run is discarded even if some samples arrived; the zeros have the same
    // length as a normal answer.
    if (!run.succeeded() || run.stdout_bytes.empty())
        return std::vector<float>(clamp_peak_buckets(buckets), 0.0f);
    return compute_pcm_peaks(run.stdout_bytes, buckets);
}

std::string strip_seek_text(double duration_secs, std::uint32_t index, std::uint32_t count) {
    // Aims at the middle of each equal slice, which avoids the very start and end: 10 seconds in 4
    // frames gives 1.250, 3.750, 6.250 and 8.750.
    return fmt::format("{:.3f}", duration_secs * (index + 0.5) / count);
}

std::vector<std::string> strip_frames_of(const fs::path& ffmpeg, const fs::path& source, std::uint64_t duration_ms,
                                         std::uint64_t count) {
    const double duration = std::max(static_cast<double>(duration_ms) / 1000.0, 0.5);
    MediaWorkDir work("{}");
    const std::uint32_t n = clamp_strip_count(count);
    platform::ChildOptions options;
    // The limit applies to each frame's own ffmpeg run, and the runs follow one another.
    options.time_limit = kStripFrameTimeLimit;
    std::vector<std::string> frames;
    for (std::uint32_t i = 0; i < n; ++i) {
        const fs::path frame = work.path() / fmt::format("strip_{:02}.jpg", i);
        // `-ss` stands before the input, so ffmpeg seeks in the file instead of decoding
        // everything up to that point.
        std::vector<std::string> args = {"-y", "-hide_banner", "-loglevel", "error", "-ss",
                                         strip_seek_text(duration, i, n)};
        append_local_input(args, source);
        // A height of -2 keeps the proportions and rounds to an even number.
        args.insert(args.end(), {"-frames:v", "1", "-vf", "scale=180:-2", "-q:v", "6", path_text(frame)});
        try {
            // A skipped frame leaves no gap, so a position in the result need not equal the strip
            // index.
            if (!platform::run_child(ffmpeg, args, options).succeeded()) continue;
            frames.push_back("data:image/jpeg;base64," + encoding::base64_encode(read_file_bytes(frame)));
        } catch (const std::exception&) {
            // a frame ffmpeg could not give is left out; the others keep their order
        }
    }
    return frames;
}

}  // namespace brevonix::vault_editing
