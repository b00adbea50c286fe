#include "delivery/transcript_digest.h"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>

#include "common/text.h"

namespace brevonix::share_ai {

namespace {

constexpr std::uint64_t kWindowMs = 30'000;

std::string time_label(std::uint64_t ms) { return fmt::format("{:02}:{:02}", ms / 60'000, (ms / 1000) % 60); }

}  // namespace

std::string format_transcript_30s_paragraphs(const std::vector<models::PreviewSubtitleCue>& cues) {
    if (cues.empty()) return {};
    std::vector<std::string> paragraphs;
    std::uint64_t start_ms = cues.front().start_ms;
    std::uint64_t end_ms = cues.front().end_ms;
    std::uint64_t window = cues.front().start_ms / kWindowMs;
    std::vector<std::string> pending;

    const auto emit = [&] {
        std::string joined;
        for (const auto& t : pending) {
            if (!joined.empty()) joined += ' ';
            joined += t;
        }
        paragraphs.push_back(fmt::format("[{} - {}] {}", time_label(start_ms), time_label(end_ms), joined));
    };

    for (const auto& cue : cues) {
        std::string line(text::trim(cue.text));
        if (line.empty()) continue;
        std::replace(line.begin(), line.end(), '\n', ' ');
        const std::uint64_t cue_window = cue.start_ms / kWindowMs;
        if (cue_window != window && !pending.empty()) {
            emit();
            pending.clear();
            start_ms = cue.start_ms;
            window = cue_window;
        }
        pending.push_back(std::move(line));
        end_ms = std::max(cue.start_ms, cue.end_ms);
    }
    if (!pending.empty()) emit();

    std::string out;
    for (const auto& p : paragraphs) {
        if (!out.empty()) out += "\n\n";
        out += p;
    }
    return out;
}

}  // namespace brevonix::share_ai
