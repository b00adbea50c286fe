#pragma once
// A transcript an outside AI can read at a glance: subtitle cues folded into paragraphs of
// fixed 30-second slots (counted from time 0), each labelled with its time range.
#include <string>
#include <vector>

#include "models/preview_meta.h"

namespace brevonix::share_ai {

// "[00:00 - 00:14] first text second text", paragraphs separated by one blank line; empty
// without cues. Blank cues add nothing; line feeds inside a cue become spaces. A label is
// whole minutes (not wrapped into hours) and seconds: "75:00".
std::string format_transcript_30s_paragraphs(const std::vector<models::PreviewSubtitleCue>& cues);

}  // namespace brevonix::share_ai
