/*
 * Checks that a still frame sent as Base64 becomes an image asset derived from its source. A
 * request carries the source id and the frame, with optional position, title, notes and cover
 * flag; extract_video_frame decodes it, looks up the source and stores a child, and the tests read
 * the result back from the index and the sidecar. Decoding the request from JSON and formatting
 * the position are tested separately. The same picture sent twice gives the same asset, so tests
 * that expect a new one must pass a new frame number.
 */
#include "ingest/frame_extraction.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/encoding.h"
#include "db/asset_detail.h"
#include "ingest/ingest_fixture.h"
#include "media/clip_fixtures.h"

namespace brevonix::testing {
namespace {

class FrameExtraction : public IngestFixture {
protected:
    FrameExtraction() { organiser_rules_only(); }
};
using Strings = std::vector<std::string>;
using codec::json;

// Sets just the two required fields, leaving the rest unset for each test to fill. Equal frame
// numbers give the same picture, which the duplicate test relies on.
vault::ExtractVideoFrameRequest frame_request(const std::string& video_id, int frame_number) {
    vault::ExtractVideoFrameRequest r;
    r.video_asset_id = video_id;
    r.frame_base64 = encoding::base64_encode(numbered_png(frame_number));
    return r;
}

// Takes a callable so that building the request and running it can be written at the call site;
// "no error" marks a call that did not throw.
std::string frame_error(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(FrameExtraction, FrameOfAClipIsAChildThatInheritsTheVideo) {
    make_clip(tmp_ / "clip.mp4", 64, 48, 1.0, false);
    // The project and category rows are made first, so the ids named in the payload exist when the
    // video is ingested.
    db_->exec("INSERT INTO projects (id, name, created_at) VALUES ('prj_street', 'Street', 1)");
    db_->exec("INSERT INTO categories (id, name) VALUES ('cat_ref', 'Ref')");
    auto video = payload("gemini");
    video.file_name = "clip.mp4";
    video.title = "街景";
    video.user_prompt = "雨夜的街道";
    video.external_conv_id = "conv-1";
    video.conversation_title = "街景对话";
    video.canonical_url = "https://example.com/c/conv-1";
    video.project_id = "prj_street";
    video.category_id = "cat_ref";
    video.tags = Strings{"夜景", "城市"};
    const auto source = ingest(video, read_file(tmp_ / "clip.mp4"));
    // The clip must really be recognised as a video, or the checks below would describe a
    // different kind of source.
    ASSERT_EQ(field(source.asset_id, "media_type"), "video");

    auto request = frame_request(source.asset_id, 1);
    // A data URL prefix and trailing white space are both accepted. White space inside the data is
    // not, as the bad-frame test shows.
    request.frame_base64 = "data:image/png;base64," + request.frame_base64 + " \n";
    // 65,432 ms is 1 minute, 5 seconds and 432 ms, shown as 01:05.4: the tenths are cut, not
    // rounded.
    request.timestamp_ms = 65'432;
    request.notes = "  路灯很好看  ";
    request.set_as_cover = true;
    const auto result = vault::extract_video_frame(vault_, *db_, request);

    EXPECT_FALSE(result.deduplicated);
    // The child joins the source's root instead of starting a family of its own.
    EXPECT_EQ(result.root_asset_id, source.root_asset_id);
    const std::string& id = result.asset_id;
    EXPECT_EQ(field(id, "title"), "街景 · 关键帧 01:05.4");
    EXPECT_EQ(field(id, "user_prompt"), "[视频抽帧 @ 01:05.4] 雨夜的街道");
    EXPECT_EQ(field(id, "media_type"), "image");
    EXPECT_EQ(field(id, "provider"), "gemini");
    EXPECT_EQ(field(id, "origin_type"), "local_edit");
    EXPECT_EQ(field(id, "project_id"), "prj_street");
    EXPECT_EQ(field(id, "category_id"), "cat_ref");
    EXPECT_EQ(field(id, "conversation_id"), field(source.asset_id, "conversation_id"));
    EXPECT_EQ(stored_file(id).extension(), ".png");
    // Has no WHERE clause, so it relies on this edge being the only one in the vault.
    EXPECT_EQ(value("SELECT parent_asset_id || '>' || child_asset_id || ':' || edge_type FROM asset_edges"),
              source.asset_id + ">" + id + ":video_frame_extract");
    EXPECT_EQ(db::fetch_tags_for_asset(*db_, id), (Strings{"城市", "夜景", "视频抽帧"}));
    // The note and the cover reach the index and the sidecar.
    EXPECT_EQ(field(id, "notes"), "路灯很好看");
    EXPECT_EQ(sidecar(id).organization.notes, "路灯很好看");
    EXPECT_TRUE(sidecar(id).organization.is_cover);
    // group_concat would join several ids with commas, so equality also shows that no other asset
    // is a cover.
    EXPECT_EQ(value("SELECT group_concat(id) FROM assets WHERE is_cover = 1"), id);
}

// Needs no vault, since it covers only the decoding of requests. Unknown keys are ignored, and a
// null optional field reads the same as an absent one.
TEST(FrameRequest, ObjectAndArrayForms) {
    using vault::ExtractVideoFrameRequest;
    const auto read = [](const json& v) { return codec::from_value<ExtractVideoFrameRequest>(v); };
    const auto bare = read(json{{"video_asset_id", "v"}, {"frame_base64", "AA=="}, {"extra", 1}});
    EXPECT_FALSE(bare.timestamp_ms || bare.title || bare.notes || bare.set_as_cover);
    const auto nulls = read(json{{"video_asset_id", "v"}, {"frame_base64", "AA=="}, {"timestamp_ms", nullptr},
                                 {"set_as_cover", nullptr}});
    EXPECT_FALSE(nulls.timestamp_ms || nulls.set_as_cover);

    // In the array form the first five places are filled (null allowed); the sixth may be left off.
    const auto five = read(json::array({"v", "AA==", 1500, nullptr, "n"}));
    // The places are video id, frame, position, title, notes and cover, so here the title is null
    // and "n" is the note.
    EXPECT_EQ(five.timestamp_ms, 1500u);
    EXPECT_EQ(five.notes, "n");
    EXPECT_FALSE(five.set_as_cover);
    EXPECT_EQ(read(json::array({"v", "AA==", nullptr, "t", nullptr, true})).set_as_cover, true);

    // The arrays have four, two and seven places, all outside the allowed five or six. The objects
    // have a negative or fractional position, a string where a boolean belongs, a null frame and a
    // missing video id. Each must throw instead of falling back to a default.
    const json refused[] = {
        json::array({"v", "AA==", 1500, "t"}),
        json::array({"v", "AA=="}),
        json::array({"v", "AA==", nullptr, nullptr, nullptr, nullptr, 1}),
        json{{"video_asset_id", "v"}, {"frame_base64", "AA=="}, {"timestamp_ms", -1}},
        json{{"video_asset_id", "v"}, {"frame_base64", "AA=="}, {"timestamp_ms", 1.5}},
        json{{"video_asset_id", "v"}, {"frame_base64", "AA=="}, {"set_as_cover", "yes"}},
        json{{"video_asset_id", "v"}, {"frame_base64", nullptr}},
        json{{"frame_base64", "AA=="}},
    };
    for (const json& v : refused) EXPECT_THROW(read(v), codec::DecodeError) << v;
}

// Minutes are not carried into hours: 3,725,999 ms is 62 minutes and 5.999 seconds, giving
// 62:05.9. Cutting instead of rounding keeps 59,999 ms at 00:59.9 and 99 ms at 00:00.0. Two digits
// are a minimum width, so 100 minutes prints in full.
TEST_F(FrameExtraction, PositionText) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "00:00.0"},         {65'432, "01:05.4"}, {59'999, "00:59.9"},
        {60'000, "01:00.0"},    {3'725'999, "62:05.9"}, {99, "00:00.0"},
        {6'000'000, "100:00.0"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(vault::frame_position_text(ms), text) << ms;
}

// A given title is trimmed and used as it is, while a blank one counts as missing. Position 0 is a
// real position and appears in the text; only an unset one gives the wording without a time. The
// prompt takes its form from whether the source has a prompt, whatever the request's title is.
TEST_F(FrameExtraction, GeneratedTitleAndPrompt) {
    auto titled = payload();
    titled.title = "街景";
    titled.user_prompt = "雨夜";
    // The sources here are plain pictures, not clips, so this test depends on the extraction
    // accepting them as a source.
    const std::string with_title = ingest(titled, numbered_png(100)).asset_id;
    const std::string untitled = ingest(payload(), numbered_png(101)).asset_id;

    struct Case {
        std::string source;
        std::optional<std::uint64_t> ms;
        std::optional<std::string> title;
        std::string want_title;
        std::string want_prompt;
    };
    const Case cases[] = {
        {with_title, 3'725'999, std::nullopt, "街景 · 关键帧 62:05.9", "[视频抽帧 @ 62:05.9] 雨夜"},
        {with_title, std::nullopt, std::nullopt, "街景 · 抽帧参考", "[视频抽帧] 雨夜"},
        {with_title, 0, "   ", "街景 · 关键帧 00:00.0", "[视频抽帧 @ 00:00.0] 雨夜"},
        {with_title, 1'000, "  我的标题 ", "我的标题", "[视频抽帧 @ 00:01.0] 雨夜"},
        {untitled, 65'432, std::nullopt, "视频画面 · 关键帧 01:05.4", "视频关键帧截取 @ 01:05.4"},
        {untitled, std::nullopt, std::nullopt, "视频画面 · 抽帧参考", "视频关键帧截取"},
    };
    // Each case gets a new frame. A repeated one would return the earlier asset, which keeps its
    // first title and fails the comparison.
    int frame = 1;
    for (const Case& c : cases) {
        auto request = frame_request(c.source, frame++);
        request.timestamp_ms = c.ms;
        request.title = c.title;
        const auto result = vault::extract_video_frame(vault_, *db_, request);
        EXPECT_EQ(field(result.asset_id, "title"), c.want_title);
        EXPECT_EQ(field(result.asset_id, "user_prompt"), c.want_prompt);
    }
}

TEST_F(FrameExtraction, BadFramesFailBeforeTheSourceIsLookedUp) {
    const std::string source = ingest(payload(), numbered_png(200)).asset_id;
    const std::string good = encoding::base64_encode(numbered_png(1));
    // Three ways to break good data: a line break in the middle, characters outside the alphabet,
    // and a last character removed so that the length is no longer a multiple of four.
    for (const std::string& bad : {good.substr(0, 10) + "\n" + good.substr(10), std::string("not base64!"),
                                   good.substr(0, good.size() - 1)}) {
        // The source id is unknown as well, so getting the Base64 message and not the
        // missing-source one proves that decoding comes first.
        auto request = frame_request("no-such-video", 1);
        request.frame_base64 = bad;
        const std::string error = frame_error([&] { vault::extract_video_frame(vault_, *db_, request); });
        EXPECT_EQ(error.rfind("无效的视频关键帧 Base64 数据: ", 0), 0u) << error;
        // The prefix alone would pass the check above, so this one demands that a reason follows
        // it.
        EXPECT_GT(error.size(), std::string("无效的视频关键帧 Base64 数据: ").size()) << "no reason given";
    }
    EXPECT_EQ(frame_error([&] { vault::extract_video_frame(vault_, *db_, frame_request("no-such-video", 1)); }),
              "源视频资产不存在: no-such-video");
    // An empty frame decodes but is no content: the ingest refuses it.
    auto empty = frame_request(source, 1);
    // Uses the real source, so the request gets past both the decoding and the lookup before it
    // fails.
    empty.frame_base64 = "data:image/png;base64,";
    EXPECT_EQ(frame_error([&] { vault::extract_video_frame(vault_, *db_, empty); }), "Empty asset payload");
    // Just the source itself: none of the failed requests left an asset behind.
    EXPECT_EQ(asset_count(), 1);
}

TEST_F(FrameExtraction, TagIsAddedOnceAndTheSameFrameTwiceIsOneAsset) {
    auto tagged = payload();
    // The source already has the extraction tag, so the frame must end up with it once, in the
    // sorted list of three.
    tagged.tags = Strings{"视频抽帧", "b", "a"};
    const std::string source = ingest(tagged, numbered_png(300)).asset_id;

    auto first = frame_request(source, 1);
    const auto made = vault::extract_video_frame(vault_, *db_, first);
    EXPECT_EQ(db::fetch_tags_for_asset(*db_, made.asset_id), (Strings{"a", "b", "视频抽帧"}));
    // A source without conversation gives a frame without one.
    EXPECT_EQ(field(made.asset_id, "conversation_id"), "<null>");
    EXPECT_EQ(value("SELECT COUNT(*) FROM conversations"), "0");
    EXPECT_EQ(value("SELECT COUNT(*) FROM assets WHERE is_cover = 1"), "0");

    // The same frame again: the stored asset, which still takes the note and the cover.
    auto again = frame_request(source, 1);
    // A position that would change the generated title, had a new asset been made; the last check
    // shows that it does not.
    again.timestamp_ms = 5'000;
    again.notes = "第二次";
    again.set_as_cover = true;
    const auto found = vault::extract_video_frame(vault_, *db_, again);
    EXPECT_TRUE(found.deduplicated);
    EXPECT_EQ(found.asset_id, made.asset_id);
    // The source and one frame; the second request added nothing.
    EXPECT_EQ(asset_count(), 2);
    EXPECT_EQ(field(made.asset_id, "notes"), "第二次");
    EXPECT_EQ(field(made.asset_id, "is_cover"), "1");
    EXPECT_EQ(field(made.asset_id, "title"), "视频画面 · 抽帧参考") << "the first request's title stays";
}

}  // namespace
}  // namespace brevonix::testing
