/*
 * Checks how clips and tones are probed for duration, size, codecs and frame rate, how a poster is
 * made, and where the external tool is looked up. The first tests hand strings and empty files
 * straight to the helpers. The later ones generate real media in a temporary directory, run the
 * full extraction on it and compare the returned facts with the settings the media was made with.
 */
#include "media/media_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "clip_fixtures.h"
#include "media_fixtures.h"
#include "support/temp_dir.h"

namespace brevonix::media_multimodal {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The comparison is exact, so rounding shows: 30000/1001 = 29.97003 becomes 29.97 and 24000/1001 =
// 23.976 becomes 23.98, while a plain 29.976 keeps its third decimal. Zero, negative, overflowing
// and non-finite rates give no value.
TEST(MediaProbe, ParseFpsRatio) {
    const std::pair<std::string_view, std::optional<float>> cases[] = {
        {"30000/1001", 29.97f}, {"25/1", 25.0f},        {"0/0", std::nullopt},     {"29.976", 29.976f},
        {"  24 ", 24.0f},       {"x/1", std::nullopt},  {"24/0", std::nullopt},    {"-25/1", std::nullopt},
        {"0", std::nullopt},    {"", std::nullopt},     {"30 / 1", std::nullopt},  {"+30/1", 30.0f},
        {"24000/1001", 23.98f}, {"1e400", std::nullopt}, {"inf", std::nullopt},    {"nan", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_fps_ratio(text), expected) << text;
}

TEST(MediaProbe, ToolSearchOrderSkipsRelativePathEntries) {
    TempDir dir;
    for (const char* folder : {"fixed1", "fixed2", "path1", "path2", "rel"}) fs::create_directories(dir / folder);
    for (const char* file : {"fixed2/tool", "path1/only-in-path", "path2/only-in-path", "rel/relative-only"})
        testing::write_file(dir / file, "");
    const std::string f1 = (dir / "fixed1").string(), f2 = (dir / "fixed2").string();
    const std::array<std::string_view, 2> fixed = {f1, f2};
    // The leading colon makes an empty entry and rel is a relative one; neither may be searched.
    const std::string path_var = ":rel:" + (dir / "path1").string() + ":" + (dir / "path2").string();

    const fs::path previous = fs::current_path();
    // From here rel/relative-only does exist below the working directory, so finding nothing
    // proves that the entry was skipped, not that the file was absent.
    fs::current_path(dir.path());
    EXPECT_EQ(find_media_binary_in("tool", fixed, path_var.c_str()), dir / "fixed2/tool");
    EXPECT_EQ(find_media_binary_in("only-in-path", fixed, path_var.c_str()), dir / "path1/only-in-path");
    EXPECT_EQ(find_media_binary_in("relative-only", fixed, path_var.c_str()), std::nullopt);
    EXPECT_EQ(find_media_binary_in("only-in-path", fixed, nullptr), std::nullopt);
    // path1 holds the file, yet one entry that is not valid UTF-8 makes the whole variable count
    // for nothing.
    EXPECT_EQ(find_media_binary_in("only-in-path", fixed, ("\xff:" + (dir / "path1").string()).c_str()), std::nullopt);
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this restore.
    fs::current_path(previous);
}

TEST(MediaProbe, VideoWithAudioGivesFactsAndAPoster) {
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    testing::make_clip(clip, 320, 240, 2.0, true, "30000/1001");
    // The cache folder does not exist yet, so the extraction has to create it.
    const fs::path thumb = dir / "cache/thumb.webp";

    const MultimodalAnalysis a = extract_video_or_audio_meta(clip, thumb);
    ASSERT_TRUE(a.duration_ms);
    EXPECT_NEAR(static_cast<double>(*a.duration_ms), 2000.0, 120.0);
    EXPECT_EQ(a.width, 320u);
    EXPECT_EQ(a.height, 240u);
    ASSERT_TRUE(a.preview_meta);
    EXPECT_EQ(a.preview_meta->video_codec, "h264");
    EXPECT_EQ(a.preview_meta->audio_codec, "aac");
    EXPECT_EQ(a.preview_meta->fps, 29.97f);
    ASSERT_TRUE(a.thumb_webp);
    EXPECT_EQ(testing::read_file(thumb), *a.thumb_webp);
    const auto size = testing::size_of(*a.thumb_webp);  // the 320-pixel poster fitted to 560
    EXPECT_EQ(size.width, 560);
    // 240 * 560 / 320 = 420: the small frame is enlarged with its proportions kept.
    EXPECT_EQ(size.height, 420);
    EXPECT_FALSE(a.palette.empty());
    EXPECT_EQ(a.dominant_hex, a.palette.front());
    EXPECT_FALSE(a.extracted_text);

    // Without a thumbnail path no poster is made.
    const MultimodalAnalysis no_poster = extract_video_or_audio_meta(clip, std::nullopt);
    EXPECT_EQ(no_poster.width, 320u);
    EXPECT_FALSE(no_poster.thumb_webp);
    EXPECT_TRUE(no_poster.palette.empty());
}

TEST(MediaProbe, ShortClipPosterComesFromTheStart) {
    TempDir dir;
    const fs::path clip = dir / "short.mp4";
    testing::make_clip(clip, 64, 48, 0.4, false);
    const MultimodalAnalysis a = extract_video_or_audio_meta(clip, dir / "t.webp");
    ASSERT_TRUE(a.duration_ms);
    EXPECT_LT(*a.duration_ms, 600u);
    EXPECT_TRUE(a.thumb_webp);
    EXPECT_TRUE(fs::exists(dir / "t.webp"));
    ASSERT_TRUE(a.preview_meta);
    EXPECT_FALSE(a.preview_meta->audio_codec);
}

TEST(MediaProbe, AudioOnlyHasNoPosterAndUnreadableFilesGiveNothing) {
    TempDir dir;
    const fs::path tone = dir / "tone.wav";
    // Uncompressed PCM has no encoder padding, so 3.2 seconds must come back as exactly 3200 ms,
    // where the encoded clip above gets a margin of 120.
    testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3.2", tone.string()});
    const MultimodalAnalysis a = extract_video_or_audio_meta(tone, dir / "t.webp");
    EXPECT_EQ(a.duration_ms, 3200u);
    EXPECT_FALSE(a.width);
    EXPECT_FALSE(a.thumb_webp);
    EXPECT_FALSE(fs::exists(dir / "t.webp"));
    ASSERT_TRUE(a.preview_meta);
    EXPECT_EQ(a.preview_meta->audio_codec, "pcm_s16le");
    EXPECT_FALSE(a.preview_meta->video_codec);
    EXPECT_FALSE(a.preview_meta->fps);

    // The extension alone must not count: text named .mp4 gives an empty result, not an exception,
    // and so does a missing path.
    testing::write_file(dir / "notes.mp4", "not a video at all");
    const MultimodalAnalysis none = extract_video_or_audio_meta(dir / "notes.mp4", dir / "n.webp");
    EXPECT_FALSE(none.duration_ms);
    EXPECT_FALSE(none.preview_meta);
    EXPECT_FALSE(none.thumb_webp);
    EXPECT_FALSE(extract_video_or_audio_meta(dir / "missing.mp4", std::nullopt).preview_meta);
}

}  // namespace
}  // namespace brevonix::media_multimodal
