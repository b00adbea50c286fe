// The share-to-AI pack built from a vault's index: its files, its result and the clipboard.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "common/errors.h"
#include "common/ids.h"
#include "delivery/share_ai.h"
#include "media/clip_fixtures.h"
#include "share_fixture.h"

namespace brevonix::share_ai {
namespace {

namespace fs = std::filesystem;
using codec::ojson;

std::vector<std::string> key_order(const ojson& v) {
    std::vector<std::string> out;
    for (const auto& [k, _] : v.items()) out.push_back(k);
    return out;
}

std::string error_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const AppError& e) {
        return e.what();
    }
    return "(no error)";
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class SharePack : public testing::ShareVaultTest {};

TEST_F(SharePack, AudioPackHoldsContextMetaAndPutsTheStoredFileOnTheClipboard) {
    {
        auto db = open();
        add_asset(db, "ast_audio", "audio", "RIFF....WAVE",
                  "mime_type = 'audio/wav', title = 'Voice memo', duration_ms = 4000", "memo.wav");
    }
    const std::int64_t before = vault::now_ms();
    const ShareToAiResult r = share("ast_audio", std::nullopt, true);
    const std::int64_t after = vault::now_ms();

    const fs::path dir = pack_dir("ast_audio");
    EXPECT_EQ(r.asset_id, "ast_audio");
    EXPECT_EQ(r.pack_dir, dir.string());
    EXPECT_EQ(r.context_md_path, (dir / "context.md").string());
    EXPECT_TRUE(r.frame_paths.empty());
    EXPECT_TRUE(r.clipboard_written);
    EXPECT_TRUE(starts_with(r.summary_text, "# Voice memo\n\n- **Asset ID**: `ast_audio`\n")) << r.summary_text;
    EXPECT_NE(r.summary_text.find("- **Duration**: 4.0s\n"), std::string::npos);
    EXPECT_NE(r.summary_text.find("- **Local File**: `" + stored("ast_audio", "memo.wav").string() + "`\n"),
              std::string::npos);
    EXPECT_EQ(testing::read_file(dir / "context.md"), r.summary_text);
    EXPECT_FALSE(fs::exists(dir / "frames")) << "only a video's keyframe step makes the folder";
    EXPECT_EQ(key_order(codec::to_ordered(r)), (std::vector<std::string>{"asset_id", "pack_dir", "context_md_path",
                                                                        "frame_paths", "clipboard_written",
                                                                        "summary_text"}));

    const std::string meta_text = testing::read_file(dir / "meta.json");
    EXPECT_TRUE(starts_with(meta_text, "{\n  \"asset_id\": \"ast_audio\",\n")) << meta_text;
    const ojson meta = ojson::parse(meta_text);
    EXPECT_EQ(key_order(meta),
              (std::vector<std::string>{"asset_id", "context_md", "frames", "generated_at", "media_type"}));
    EXPECT_EQ(meta["context_md"], r.context_md_path);
    EXPECT_EQ(meta["frames"], ojson::array());
    EXPECT_EQ(meta["media_type"], "audio");
    EXPECT_GE(meta["generated_at"].get<std::int64_t>(), before);
    EXPECT_LE(meta["generated_at"].get<std::int64_t>(), after);

    ASSERT_EQ(clipboard->entries.size(), 1u);
    const auto& entry = clipboard->entries[0];
    EXPECT_EQ(entry.plain_text, r.summary_text);
    EXPECT_EQ(entry.html, context_html(r.summary_text));
    EXPECT_EQ(entry.files, std::vector<fs::path>{stored("ast_audio", "memo.wav")});
}

TEST_F(SharePack, ClipboardIsOnlyWrittenWhenAskedAndNotSwitchedOff) {
    {
        auto db = open();
        add_asset(db, "ast_img", "image", "png bytes");
    }
    struct Case {
        bool write_clipboard;
        std::optional<std::string> env;
        bool written;
    };
    const Case cases[] = {
        {false, std::nullopt, false}, {true, "TRUE", false}, {true, "1", false},
        {true, "yes", true},          {true, "\xff", true},  {true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        testing::ScopedEnv env("BREVONIX_TEST_NO_CLIPBOARD", c.env);
        clipboard->entries.clear();
        const ShareToAiResult r = share("ast_img", std::nullopt, c.write_clipboard);
        EXPECT_EQ(r.clipboard_written, c.written) << c.env.value_or("(unset)");
        EXPECT_EQ(clipboard->entries.size(), c.written ? 1u : 0u) << c.env.value_or("(unset)");
    }
}

TEST_F(SharePack, ClipboardFailuresFailTheCallButKeepThePack) {
    {
        auto db = open();
        add_asset(db, "ast_img", "image", "png bytes");
    }
    clipboard->fail = [] { throw platform::ClipboardStartError("no display"); };
    EXPECT_EQ(error_of([&] { share("ast_img", std::nullopt, true); }), "初始化系统剪贴板失败：no display");
    EXPECT_TRUE(fs::is_regular_file(pack_dir("ast_img") / "context.md"));
    EXPECT_TRUE(fs::is_regular_file(pack_dir("ast_img") / "meta.json"));

    clipboard->fail = [] { throw platform::ClipboardToolError("refused"); };
    EXPECT_EQ(error_of([&] { share("ast_img", std::nullopt, true); }), "写入复合剪贴板失败：refused");
}

TEST_F(SharePack, OnlyExistingRegularFilesGoOnTheClipboard) {
    testing::write_file(tmp_ / "a.txt", "a");
    fs::create_directories(tmp_ / "folder");
    EXPECT_TRUE(write_compound_clipboard("md", "<div>md</div>", {tmp_ / "missing", tmp_ / "a.txt", tmp_ / "folder"}));
    EXPECT_TRUE(write_compound_clipboard("md", "<div>md</div>", {tmp_ / "missing"}));
    ASSERT_EQ(clipboard->entries.size(), 2u);
    EXPECT_EQ(clipboard->entries[0].files, std::vector<fs::path>{tmp_ / "a.txt"});
    EXPECT_EQ(clipboard->entries[0].plain_text, "md");
    EXPECT_EQ(clipboard->entries[0].html, "<div>md</div>");
    EXPECT_TRUE(clipboard->entries[1].files.empty());
}

TEST_F(SharePack, TranscriptFromOwnCuesElseFromTheNewestLiveSubtitleOfTheFamily) {
    const auto cues_json = [](const std::string& text) {
        return "'{\"subtitle_cues\":[{\"index\":1,\"start_ms\":0,\"end_ms\":2000,\"text\":\"" + text + "\"}]}'";
    };
    auto db = open();
    add_asset(db, "ast_v", "video", std::nullopt, "preview_meta_json = " + cues_json("own words"));
    for (const auto& [id, created, archived] :
         {std::tuple{"sub_old", 10, 0}, std::tuple{"sub_new", 20, 0}, std::tuple{"sub_gone", 30, 1}}) {
        add_asset(db, id, "subtitle", std::nullopt,
                  "root_asset_id = 'ast_v', source_created_at = " + std::to_string(created) +
                      ", is_archived = " + std::to_string(archived) + ", preview_meta_json = " +
                      cues_json(std::string(id) + " words"));
    }

    const auto transcript_of = [&] {
        const std::string md = share("ast_v").summary_text;
        const std::string heading = "\n## Transcript (30s Sections)\n\n";
        const auto at = md.find(heading);
        if (at == std::string::npos) return std::string("(none)");
        const auto from = at + heading.size();
        return md.substr(from, md.find('\n', from) - from);
    };
    EXPECT_EQ(transcript_of(), "[00:00 - 00:02] own words");
    db.exec("UPDATE assets SET preview_meta_json = '{\"subtitle_cues\":[]}' WHERE id = 'ast_v'");
    EXPECT_EQ(transcript_of(), "[00:00 - 00:02] sub_new words");
    EXPECT_FALSE(fs::exists(pack_dir("ast_v") / "frames")) << "a video without its file has no keyframe step";

    // The newest live one decides, even when it holds nothing usable.
    for (const char* column : {"'not json'", "NULL", "'{\"line_count\":3}'", "'{\"subtitle_cues\":[]}'"}) {
        db.exec(std::string("UPDATE assets SET preview_meta_json = ") + column + " WHERE id = 'sub_new'");
        EXPECT_TRUE(find_linked_subtitle_cues(db, "ast_v").empty()) << column;
        EXPECT_EQ(transcript_of(), "(none)") << column;
    }
    EXPECT_TRUE(find_linked_subtitle_cues(db, "ast_unknown").empty());
    SQLite::Database no_index(":memory:");
    EXPECT_TRUE(find_linked_subtitle_cues(no_index, "ast_v").empty()) << "a failing statement gives no cues";
}

TEST_F(SharePack, VideoWhoseKeyframeStepFailsStillGetsItsContext) {
    {
        auto db = open();
        add_asset(db, "ast_bad", "video", "definitely not a video", "mime_type = 'video/mp4', duration_ms = 5000",
                  "clip.mp4");
    }
    const ShareToAiResult r = share("ast_bad", std::nullopt, true);
    EXPECT_TRUE(r.frame_paths.empty());
    EXPECT_EQ(testing::read_file(r.context_md_path), r.summary_text);
    EXPECT_EQ(r.summary_text.find("Extracted Keyframes"), std::string::npos);
    EXPECT_EQ(ojson::parse(testing::read_file(pack_dir("ast_bad") / "meta.json"))["frames"], ojson::array());
    ASSERT_EQ(clipboard->entries.size(), 1u);
    EXPECT_TRUE(clipboard->entries[0].files.empty()) << "the video file itself is never attached";
}

TEST_F(SharePack, KeyframeCountFollowsTheDurationUnlessGiven) {
    {
        auto db = open();
        add_asset(db, "ast_clip", "video", std::nullopt, "mime_type = 'video/mp4'", "clip.mp4");
    }
    fs::create_directories(stored("ast_clip").parent_path());
    testing::make_clip(stored("ast_clip", "clip.mp4"), 64, 48, 32.0, false, "4");
    struct Case {
        std::optional<std::uint64_t> duration_ms;
        std::optional<unsigned> max_frames;
        std::size_t frames;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 6}, {10'999, std::nullopt, 6}, {11'000, std::nullopt, 8},
        {30'999, std::nullopt, 8},       {31'000, std::nullopt, 12}, {31'000, 3u, 3},
        {20'000, 0u, 1},
    };
    std::set<fs::path> seen;
    for (const auto& c : cases) {
        {
            auto db = open();
            SQLite::Statement st(db, "UPDATE assets SET duration_ms = ?1 WHERE id = 'ast_clip'");
            if (c.duration_ms) st.bind(1, static_cast<std::int64_t>(*c.duration_ms));
            else st.bind(1);
            st.exec();
        }
        const std::string label = std::to_string(c.duration_ms.value_or(0)) + " ms";
        const ShareToAiResult r = share("ast_clip", c.max_frames);
        ASSERT_EQ(r.frame_paths.size(), c.frames) << label;
        EXPECT_NE(r.summary_text.find("\n## Extracted Keyframes (" + std::to_string(c.frames) + ")\n\n1. `" +
                                      r.frame_paths[0] + "`\n"),
                  std::string::npos)
            << label;
        for (const auto& f : r.frame_paths) {
            EXPECT_EQ(fs::path(f).parent_path(), pack_dir("ast_clip") / "frames") << label;
            EXPECT_TRUE(fs::is_regular_file(f)) << f;
            seen.insert(f);
        }
        EXPECT_EQ(ojson::parse(testing::read_file(pack_dir("ast_clip") / "meta.json"))["frames"],
                  ojson(r.frame_paths))
            << label;
    }
    // Earlier shares' keyframes stay beside the newest ones.
    std::size_t on_disk = 0;
    for (const auto& e : fs::directory_iterator(pack_dir("ast_clip") / "frames")) on_disk += seen.count(e.path());
    EXPECT_EQ(on_disk, seen.size());
    EXPECT_GT(seen.size(), 12u);

    const ShareToAiResult shared = share("ast_clip", 2u, true);
    ASSERT_EQ(clipboard->entries.size(), 1u);
    EXPECT_EQ(clipboard->entries[0].files, (std::vector<fs::path>{shared.frame_paths[0], shared.frame_paths[1]}));
}

TEST_F(SharePack, FailuresOfThePackItself) {
    {
        auto db = open();
        add_asset(db, "ast_img", "image", "png bytes");
        add_asset(db, "../escape", "image", std::nullopt);
    }
    EXPECT_EQ(error_of([&] { share("ast_nope"); }), "Asset not found: ast_nope");

    // An id that is not one plain path segment gets no pack anywhere.
    EXPECT_EQ(error_of([&] { share("../escape"); }), "无法创建 AI 打包目录：Invalid argument (os error 22)");
    EXPECT_FALSE(fs::exists(db::local_cache_dir(vault_) / "escape"));

    // "meta.json" that cannot be written is ignored; "context.md" that cannot is the answer.
    fs::create_directories(pack_dir("ast_img") / "meta.json");
    EXPECT_NO_THROW(share("ast_img"));
    fs::remove(pack_dir("ast_img") / "context.md");
    fs::create_directories(pack_dir("ast_img") / "context.md");
    EXPECT_TRUE(starts_with(error_of([&] { share("ast_img"); }), "写入 context.md 失败：Is a directory"));

    fs::remove_all(db::local_cache_dir(vault_) / "ai-packs");
    testing::write_file(db::local_cache_dir(vault_) / "ai-packs", "a file in the way");
    EXPECT_EQ(error_of([&] { share("ast_img"); }), "无法创建 AI 打包目录：Not a directory (os error 20)");
}

}  // namespace
}  // namespace brevonix::share_ai
