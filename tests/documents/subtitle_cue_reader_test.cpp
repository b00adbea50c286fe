/*
 * Checks how subtitle and lyric text becomes preview data. parse_hms_timestamp_ms is tested alone
 * on single timestamps, then parse_subtitle_bytes on whole files given as bytes plus a format
 * name. Blocks without a readable time or text are left out instead of failing the file, and
 * duration, page count and title are checked against the cues that remain.
 */
#include "documents/subtitle_cue_reader.h"

#include <gtest/gtest.h>

namespace brevonix::media_extended {
namespace {

TEST(SubtitleTimestamps, ReadHoursMinutesSecondsAndFractions) {
    // Two fields mean minutes and seconds, and minutes may pass 59: "+90:00" is 5,400,000.
    // Fractions are padded or cut to three digits, so .5 is 500 ms, .12 is 120 and .0009 is 0. A
    // fraction without digits counts as zero, but a negative or fourth field rejects the whole
    // text.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"00:01:02,500", 62'500}, {"01:02.5", 62'500},    {"1:02:03", 3'723'000}, {"00:00:01.0009", 1'000},
        {" +90:00 ", 5'400'000},  {"00:05.12", 5'120},    {"0:1.x", 1'000},       {"abc", std::nullopt},
        {"1:2:3:4", std::nullopt}, {"", std::nullopt},   {"1:-2", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_hms_timestamp_ms(text), expected) << text;
}

TEST(SubtitleCues, SubRipAndWebVttBlocks) {
    const auto srt = parse_subtitle_bytes(
        "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n"
        "2\r\n00:00:05,000 --> 00:00:03,000\r\nBackwards\r\n\r\n"
        "3\r\n00:00:06,000 --> 00:00:07,000\r\n\r\n"
        "4\r\nxx --> 00:00:08,000\r\nBad time\r\n\r\n"
        "5\r\n00:00:09,000 --> 00:00:10,000\r\nTwo\r\nlines\r\n",
        "srt");
    ASSERT_TRUE(srt.preview_meta && srt.preview_meta->subtitle_cues);
    const auto& cues = *srt.preview_meta->subtitle_cues;
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0], (models::PreviewSubtitleCue{1, 1'000, 2'500, "Hello"}));
    // The end at 3,000 precedes the start, so it is raised to 5,000. Blocks 3 (no text) and 4 (bad
    // start) are dropped, and the next cue is numbered 3, not the file's 5.
    EXPECT_EQ(cues[1], (models::PreviewSubtitleCue{2, 5'000, 5'000, "Backwards"}));
    EXPECT_EQ(cues[2], (models::PreviewSubtitleCue{3, 9'000, 10'000, "Two\nlines"}));
    EXPECT_EQ(srt.duration_ms, 10'000u);
    EXPECT_EQ(srt.page_count, 3u);
    EXPECT_EQ(srt.title, "Hello");
    EXPECT_EQ(srt.extracted_text, "Hello\nBackwards\nTwo\nlines");
    EXPECT_EQ(srt.code_language, "srt");

    const auto vtt = parse_subtitle_bytes(
        "WEBVTT\n\nNOTE a comment\n\n00:01.000 --> 00:02.000 align:start\nH\n", "vtt");
    ASSERT_EQ(vtt.preview_meta->subtitle_cues->size(), 1u);
    EXPECT_EQ(vtt.preview_meta->subtitle_cues->front(), (models::PreviewSubtitleCue{1, 1'000, 2'000, "H"}));
    EXPECT_EQ(vtt.title, std::nullopt);  // one character is no title
}

TEST(SubtitleCues, LyricLinesKeepFileOrder) {
    const auto lrc = parse_subtitle_bytes("[ar:Artist]\n[00:10.00]first\n[00:05.00]second\n[00:06.00]\n", "lrc");
    const auto& cues = *lrc.preview_meta->subtitle_cues;
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0], (models::PreviewSubtitleCue{1, 10'000, 10'000, "first"}));
    // A line normally ends where the next cue starts, but "first" is followed by an earlier time
    // and so ends at its own start. "second" is the last cue kept and gets 3,000 ms; the blank
    // line at 6,000 neither forms a cue nor ends it.
    EXPECT_EQ(cues[1], (models::PreviewSubtitleCue{2, 5'000, 8'000, "second"}));
    EXPECT_EQ(lrc.duration_ms, 10'000u);
}

TEST(SubtitleCues, ManyCuesAndNoCues) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += std::to_string(i + 1) + "\n00:00:" + (i < 10 ? "0" : "") + std::to_string(i % 60) + ",000 --> 00:01:" +
                (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ",000\nline " + std::to_string(i) + "\n\n";
    const auto many = parse_subtitle_bytes(text, "srt");
    EXPECT_EQ(many.page_count, 100u);
    EXPECT_EQ(many.preview_meta->subtitle_cues->size(), kMaxPreviewCues);
    // The duration is the latest end, not the last one: i = 59 ends at 1:59, while i = 99 ends at
    // 1:39. The page count covers all 100 cues although the preview list is capped.
    EXPECT_EQ(many.duration_ms, 119'000u);

    const auto none = parse_subtitle_bytes("just words\nno times", "srt");
    // Without cues the duration is absent while the page count is zero, and the raw text is kept.
    EXPECT_EQ(none.duration_ms, std::nullopt);
    EXPECT_EQ(none.page_count, 0u);
    EXPECT_EQ(none.extracted_text, "just words\nno times");
    EXPECT_EQ(none.title, std::nullopt);
    EXPECT_EQ(none.preview_meta->line_count, 2u);
    EXPECT_TRUE(none.preview_meta->subtitle_cues->empty());

    // A block needs no index line. The title is cut to 54 characters with no ellipsis.
    const auto long_title = parse_subtitle_bytes("00:00:01,000 --> 00:00:02,000\n" + std::string(200, 'x'), "srt");
    EXPECT_EQ(long_title.title, std::string(54, 'x'));
}

}  // namespace
}  // namespace brevonix::media_extended
