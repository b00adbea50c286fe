// SRT text as written and read back, timestamps, transcripts and numbered translations.
#include <gtest/gtest.h>

#include "media_tasks/subtitle_cues.h"

namespace brevonix::whisper_engine {
namespace {

TEST(SubtitleCues, WritesBlocksNumberedByPositionWithOuterSpaceTrimmed) {
    const std::vector<Cue> cues = {{7, 1000, 2500, "  Hello \n world  "}, {3, 3'723'004, 360'000'000, "b"},
                                   {9, 0, 0, "   "}};
    const std::string srt = cues_to_srt(cues);
    EXPECT_EQ(srt,
              "1\n00:00:01,000 --> 00:00:02,500\nHello \n world\n\n"
              "2\n01:02:03,004 --> 100:00:00,000\nb\n\n"
              "3\n00:00:00,000 --> 00:00:00,000\n\n\n");
    // Read back: same times, renumbered, each line trimmed; the empty cue is gone.
    const auto back = parse_srt_cues(srt);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], (Cue{1, 1000, 2500, "Hello\nworld"}));
    EXPECT_EQ(back[1], (Cue{2, 3'723'004, 360'000'000, "b"}));
    EXPECT_EQ(cues_to_srt({}), "");
}

TEST(SubtitleCues, ReadsTimestamps) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"00:01:02,003", 62'003}, {"00:01:02.003", 62'003}, {"01:02.003", 62'003}, {"1:2:3", 3'723'000},
        {"00:00:01,5", 1'005},    {"00:00:01,abc", 1'000},  {"00:00:01,-5", 1'000}, {"00:00:01,5009", 1'500},
        {"00:75:90", 4'590'000},  {"+1:+2", 62'000},        {"12", std::nullopt},   {"1:2:3:4", std::nullopt},
        {"00:-1:00", std::nullopt}, {"00: 01:00", std::nullopt}, {"00::02", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_srt_ts(text), expected) << text;
}

TEST(SubtitleCues, ReadsLooseSrtAndWebVttLikeText) {
    const std::string text =
        "WEBVTT\r\n\r\n\n\n"
        "00:01.000 --> 00:04.000 align:start\r\nno number line\r\n\r\n"
        "7\r\n00:00:05,000 --> 00:00:06,000\r\n  two  \r\n  lines \r\n\r\n"
        "8\n00:00:07,000 --> bad\ntext\n\n"
        "9\n00:00:08,000 --> 00:00:09,000\n   \n\n"
        "10\n00:00:10,000 --> 00:00:11,000\nfirst\n  \n11\n00:00:12,000 --> 00:00:13,000\nmerged";
    const auto cues = parse_srt_cues(text);
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0], (Cue{1, 1'000, 4'000, "no number line"}));
    EXPECT_EQ(cues[1], (Cue{2, 5'000, 6'000, "two\nlines"}));
    // A line of spaces does not separate blocks.
    EXPECT_EQ(cues[2].text, "first\n11\n00:00:12,000 --> 00:00:13,000\nmerged");
    EXPECT_TRUE(parse_srt_cues("1\r00:00:01,000 --> 00:00:02,000\rtext\r\r").empty());
}

TEST(SubtitleCues, TranscriptKeepsEveryCue) {
    EXPECT_EQ(cues_transcript({{1, 0, 1, " 你好 "}, {2, 1, 2, "  "}, {3, 2, 3, "世界"}}), "你好\n\n世界");
}

TEST(SubtitleCues, MergesNumberedTranslationsInAnyOrder) {
    const std::vector<Cue> batch = {{5, 0, 1, "  one  "}, {6, 1, 2, "two"}, {7, 2, 3, "three"},
                                    {8, 3, 4, "four"},    {9, 4, 5, "five"}};
    const std::string reply = "[2] zwei\r\n[1] eins\n[ 3 ]   c  \n[x] bad\n[4]   \n4 no bracket\n[+5] fünf\n[9] none\n[2] ZWEI";
    const auto plain = merge_numbered_translation_batch(batch, reply, false);
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(plain[0], (Cue{5, 0, 1, "eins"}));
    EXPECT_EQ(plain[1].text, "ZWEI");
    EXPECT_EQ(plain[2].text, "c");
    EXPECT_EQ(plain[3].text, "four") << "an empty translation leaves the source";
    EXPECT_EQ(plain[4].text, "fünf");

    const auto both = merge_numbered_translation_batch(batch, "[1] eins", true);
    EXPECT_EQ(both[0].text, "one\neins");
    EXPECT_EQ(both[1].text, "two");
    const std::vector<Cue> spaced = {{1, 0, 1, "  untouched  "}};
    EXPECT_EQ(merge_numbered_translation_batch(spaced, "", true)[0].text, "  untouched  ");
}

}  // namespace
}  // namespace brevonix::whisper_engine
