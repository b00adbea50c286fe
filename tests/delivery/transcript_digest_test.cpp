#include "delivery/transcript_digest.h"

#include <gtest/gtest.h>

namespace brevonix::share_ai {
namespace {

using models::PreviewSubtitleCue;

PreviewSubtitleCue cue(std::uint64_t start_ms, std::uint64_t end_ms, std::string text) {
    return PreviewSubtitleCue{0, start_ms, end_ms, std::move(text)};
}

TEST(TranscriptDigest, FoldsCuesIntoThirtySecondSlots) {
    struct Case {
        const char* name;
        std::vector<PreviewSubtitleCue> cues;
        std::string expected;
    };
    const Case cases[] = {
        {"no cues", {}, ""},
        {"slots counted from time 0",
         {cue(0, 4000, "Hello"), cue(12'000, 15'500, "there"), cue(31'000, 33'000, "again")},
         "[00:00 - 00:15] Hello there\n\n[00:31 - 00:33] again"},
        {"minutes are not wrapped into hours", {cue(75 * 60'000, 75 * 60'000 + 2000, "late")}, "[75:00 - 75:02] late"},
        {"blank cues add nothing; line feeds become spaces, text is trimmed",
         {cue(1000, 2000, "  \n "), cue(3000, 5000, " two\nlines\r\nhere ")},
         "[00:01 - 00:05] two lines\r here"},
        {"a blank first cue still sets the paragraph start and its slot",
         {cue(2000, 3000, " "), cue(29'000, 45'000, "a"), cue(40'000, 41'000, "b")},
         "[00:02 - 00:45] a\n\n[00:40 - 00:41] b"},
        {"the end is the larger of start and end", {cue(9000, 1000, "odd")}, "[00:09 - 00:09] odd"},
        {"a long paragraph only ends at another slot",
         {cue(0, 29'000, "x"), cue(29'999, 70'000, "y"), cue(30'000, 31'000, "z")},
         "[00:00 - 01:10] x y\n\n[00:30 - 00:31] z"},
        {"only blank cues", {cue(0, 1000, ""), cue(40'000, 41'000, "\t")}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(format_transcript_30s_paragraphs(c.cues), c.expected) << c.name;
}

}  // namespace
}  // namespace brevonix::share_ai
