#pragma once
// The timed cues of SubRip, WebVTT and LRC lyric files, and what the index keeps of them:
// duration, cue count, words, searchable text, a title and the first 40 cues. Never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/multimodal_analysis.h"

namespace brevonix::media_extended {

inline constexpr std::size_t kMaxPreviewCues = 40;

// "lrc" reads lyric lines; any other extension reads SubRip / WebVTT blocks.
media_multimodal::MultimodalAnalysis parse_subtitle_bytes(std::string_view bytes, std::string_view ext);

// "[h:]m:s[.fff]" (a "," reads as "."): a one-digit fraction is tenths, two digits
// hundredths, three or more the first three as milliseconds. No field is range-checked.
std::optional<std::uint64_t> parse_hms_timestamp_ms(std::string_view text);

// The leading run of 0-9 of the text.
std::string take_leading_digits(std::string_view text);

// The lines of the text, each trimmed, empty ones left out.
std::vector<std::string> split_nonempty_trimmed_lines(std::string_view text);

}  // namespace brevonix::media_extended
