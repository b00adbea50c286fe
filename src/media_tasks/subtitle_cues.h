#pragma once
// Subtitles as lists of cues, and SubRip (SRT) text: the exact text this program writes, a
// tolerant reader of SRT-like text, and the cue operations of transcripts and translations.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/preview_meta.h"

namespace brevonix::whisper_engine {

using Cue = models::PreviewSubtitleCue;

// One block per cue, numbered from 1 in list order: "{n}\n{start} --> {end}\n{text}\n\n".
std::string cues_to_srt(const std::vector<Cue>& cues);
// HH:MM:SS,mmm (hours widen past 99).
std::string format_srt_ts(std::uint64_t ms);
// "[H:]M:S[,mmm]" with "." accepted for ","; the fraction's first three characters are a
// count of milliseconds, not a decimal fraction.
std::optional<std::uint64_t> parse_srt_ts(std::string_view text);
// Blocks that are not recognised are skipped; cues are numbered from 1 as kept.
std::vector<Cue> parse_srt_cues(std::string_view text);

// The trimmed cue texts joined with line feeds.
std::string cues_transcript(const std::vector<Cue>& cues);

// Rebuilds a batch from translations keyed by the cue's 1-based position in the batch.
std::vector<Cue> rebuild_cues_from_translations(const std::vector<Cue>& batch,
                                                const std::map<std::uint64_t, std::string>& translations,
                                                bool bilingual);
// Reads "[N] text" lines of a translator's reply and rebuilds the batch from them.
std::vector<Cue> merge_numbered_translation_batch(const std::vector<Cue>& batch, std::string_view reply,
                                                  bool bilingual);

}  // namespace brevonix::whisper_engine
