// The audio and video edit commands through the command table with the real ffmpeg: trims,
// GIFs and extracted sound, conversions, joins, new sound tracks, peaks and filmstrips, their
// names, lineage, events and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "commands/media_edits.h"
#include "common/child_process.h"
#include "ingest/ingest_core.h"
#include "media/clip_fixtures.h"
#include "media_tasks/progress_runner.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using codec::json;

// Fixture for edits run by command name. add_clip makes a real media file with ffmpeg and add_file
// stores it; a test then runs a command through ok(), trim() or error_of() and reads the effects
// back from the returned JSON, the recorded shell events and the asset_edges table.
class MediaEditCommands : public testing::CommandFixture {
protected:
    MediaEditCommands() {
        // The tests reach the commands by name through this table, so they are registered before
        // any test body runs. use_vault() comes along here because only the refusal test wants to
        // work without a vault.
        register_media_edit_commands(table);
        use_vault();
    }

    std::string add_file(const fs::path& file, const std::optional<std::string>& title) {
        auto db = db::open_vault_db(vault_);
        models::IngestAssetPayload p;
        p.provider = "runway";
        p.origin_type = "ai_gen";
        // The original name matters: results derive their own names from its stem and, for a trim,
        // its extension.
        p.file_name = file.filename().string();
        p.title = title;
        return ingest_asset_bytes_with_edge_override(vault_, db, p, testing::read_file(file), std::nullopt).asset_id;
    }
    // A clip made by ffmpeg: `args` after the lavfi inputs choose codecs and container.
    std::string add_clip(const std::string& name, const std::vector<std::string>& args,
                         const std::optional<std::string>& title = "发布会") {
        // The file is made in tmp_, outside the vault, and then ingested from its bytes. ffmpeg
        // picks the container from the extension of the name unless args carry an explicit -f.
        testing::run_ffmpeg(args_with_output(args, tmp_ / name));
        return add_file(tmp_ / name, title);
    }
    // Takes the list by value, so a list that the caller keeps is not changed. The output path has
    // to be last, since ffmpeg applies options to the file that follows them.
    static std::vector<std::string> args_with_output(std::vector<std::string> args, const fs::path& out) {
        args.push_back(out.string());
        return args;
    }
    // Builds the arguments for a test picture, optionally with a tone. All inputs come before the
    // codec options; an encoder option placed ahead of an -i would be read as belonging to that
    // input.
    static std::vector<std::string> av(const std::string& size, double seconds, bool audio, const std::string& rate = "25") {
        std::vector<std::string> a = {"-f", "lavfi", "-i",
                                      "testsrc=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds)};
        if (audio) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
        // A key frame every ten frames, so that a stream copy can start near any point.
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-pix_fmt", "yuv420p"});
        // The encoded sound can run slightly past the picture, so -shortest ends the file with the
        // shorter stream.
        if (audio) a.insert(a.end(), {"-c:a", "aac", "-shortest"});
        return a;
    }
    // The time line of a stored file as ffprobe reads it: where it starts and how long it runs.
    struct Timeline {
        // The defaults are impossible times.
        double start = -1;
        double duration = -1;
    };
    // Asks ffprobe instead of trusting the duration that the command reports, so that the stored
    // file itself is measured.
    static Timeline timeline_of(const fs::path& file) {
        platform::ChildOptions options;
        options.capture_stdout = true;
        options.time_limit = std::chrono::seconds(60);
        const auto run = platform::run_child(
            media_multimodal::find_media_binary("ffprobe").value_or("ffprobe"),
            {"-v", "error", "-show_entries", "format=start_time,duration", "-of", "json", file.string()}, options);
        // The false makes the parser return a discarded value on bad input instead of throwing. If
        // the object has no "format" entry, an empty one takes its place and the defaults below
        // apply.
        const json format = json::parse(run.stdout_bytes, nullptr, false).value("format", json::object());
        Timeline t;
        // A WAV file names no start: its samples begin at 0.
        t.start = std::stod(format.value("start_time", std::string("0")));
        // ffprobe writes its times as JSON strings, hence the conversion. A missing duration
        // becomes -1 and fails the lower bound in the trim test.
        t.duration = std::stod(format.value("duration", std::string("-1")));
        return t;
    }
    // Returns copies made under the shell's lock, in the order recorded, so the caller can inspect
    // them while further events arrive.
    std::vector<json> events(const std::string& name) {
        std::lock_guard lock(shell.mu);
        std::vector<json> out;
        for (const auto& [n, payload] : shell.events)
            if (n == name) out.push_back(payload);
        return out;
    }
    // Narrows the progress events to one task. The lock is taken and released inside events(), so
    // it must not be held by the caller.
    std::vector<json> progress(const std::string& task_id) {
        std::vector<json> out;
        for (const json& e : events(media_tasks::kMediaTaskProgressEvent))
            if (e["task_id"] == task_id) out.push_back(e);
        return out;
    }
    // Gives each parent as "id:edge_type", oldest edge first and by parent id where the times are
    // equal, so a test can compare parents, edge types and their order in one go.
    std::vector<std::string> parents_of(const std::string& child) {
        auto db = open_db();
        return column(db, "SELECT parent_asset_id || ':' || edge_type FROM asset_edges WHERE child_asset_id = '" +
                              child + "' ORDER BY created_at, parent_asset_id");
    }
    // A command that succeeds is recorded as a failure, but the test goes on and the caller then
    // compares whatever text came back.
    std::string error_of(std::string_view name, json args) {
        const auto out = call(name, std::move(args));
        EXPECT_FALSE(out.ok) << name << " succeeded";
        return out.text;
    }
    // Sends neither a title nor a task id, so tests using this helper see the generated title and
    // the generated task id.
    json trim(const std::string& id, const std::string& action, std::uint64_t from, std::uint64_t to,
              const std::string& mode = "new_version") {
        return ok("cmd_trim_or_convert_media_asset",
                  {{"request",
                    {{"asset_id", id}, {"action", action}, {"mode", mode}, {"start_ms", from}, {"end_ms", to}}}});
    }
};

TEST_F(MediaEditCommands, WithoutAVaultEveryCommandRefusesAndNothingIsAnnounced) {
    // Takes back what the constructor set up, leaving the commands registered but without a vault.
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    // The arguments have the right shape but could not succeed: the span is only 10 ms, the clip
    // list is empty and the ids are unknown. Getting the vault message for all of them shows that
    // the vault is checked before any of that.
    const std::pair<const char*, json> calls[] = {
        {"cmd_trim_or_convert_media_asset",
         {{"request", {{"asset_id", "a"}, {"action", "trim"}, {"mode", "x"}, {"start_ms", 0}, {"end_ms", 10}}}}},
        {"cmd_convert_media_asset", {{"assetId", "a"}, {"targetFormat", "mp4"}}},
        {"cmd_concat_video_assets", {{"assetIds", json::array()}}},
        {"cmd_replace_video_audio", {{"videoAssetId", "a"}, {"audioAssetId", "b"}}},
        {"cmd_extract_audio_peaks", {{"assetId", "a"}}},
        {"cmd_extract_video_strip_frames", {{"assetId", "a"}}},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(error_of(name, args), "Vault not configured") << name;
    EXPECT_TRUE(events("vault://assets-updated").empty());
}

TEST_F(MediaEditCommands, TrimGifAndSoundBecomeNamedChildVersions) {
    const std::string clip = add_clip("clip.final.mov", av("96x64", 5, true));
    // The cut asks for 2.7 s but is made by stream copy, so it starts at a key frame. These come
    // every 0.4 s: the one before 1.5 s is at 1.2 s, which gives about 3 s and explains the wide
    // tolerance below.
    const json trimmed = trim(clip, "trim", 1500, 4200);
    // Only the last extension is split off, so the inner dot of "clip.final" survives.
    EXPECT_EQ(trimmed["file_name"], "clip.final_trim.mov");
    EXPECT_EQ(trimmed["mime_type"], "video/quicktime");
    // The title cuts the times down to whole seconds, 1500 ms to 1s and 4200 ms to 4s.
    EXPECT_EQ(trimmed["item"]["title"], "发布会 · 片段 1s-4s");
    EXPECT_EQ(trimmed["item"]["media_type"], "video");
    EXPECT_NEAR(trimmed["duration_ms"].get<double>(), 2900, 450);
    EXPECT_EQ(parents_of(trimmed["item"]["id"]), std::vector<std::string>{clip + ":local_edit"});

    const json gif = trim(clip, "gif", 0, 1000);
    EXPECT_EQ(gif["file_name"], "clip.final_clip.gif");
    EXPECT_EQ(gif["mime_type"], "image/gif");
    EXPECT_EQ(gif["item"]["title"], "发布会 · GIF 动图");
    // Turning a video into an image changes the medium, hence another edge type than the trim's
    // local_edit.
    EXPECT_EQ(parents_of(gif["item"]["id"]), std::vector<std::string>{clip + ":cross_modal_derive"});
    const json audio = trim(clip, "extract_audio", 0, 2000);
    EXPECT_EQ(audio["file_name"], "clip.final_audio.m4a");
    EXPECT_EQ(audio["item"]["media_type"], "audio");
    EXPECT_EQ(audio["item"]["title"], "发布会 · 抽离音轨");

    // Each success announces its asset once; without a task id the progress runs under task_{ULID}.
    const auto updated = events("vault://assets-updated");
    // The list holds the three new assets in the order of the calls. The ingested source is
    // absent, because add_clip announces nothing.
    EXPECT_EQ(updated, (std::vector<json>{trimmed["item"]["id"], gif["item"]["id"], audio["item"]["id"]}));
    const auto all = events(media_tasks::kMediaTaskProgressEvent);
    ASSERT_FALSE(all.empty());
    // The trim ran first, so the first event recorded belongs to it and yields the generated id of
    // its task.
    const std::string task = all.front()["task_id"];
    EXPECT_EQ(task.size(), 5u + 26u);
    EXPECT_TRUE(task.starts_with("task_"));
    const auto trim_events = progress(task);
    EXPECT_EQ(trim_events.front()["stage_label"], "正在无损裁切片段…");
    // The whole object is compared, so a missing or additional field fails as well as a wrong
    // value.
    EXPECT_EQ(trim_events.back(), (json{{"task_id", task}, {"kind", "trim"}, {"status", "done"}, {"percent", 100.0},
                                        {"stage_label", "处理完成并已入库"}, {"detail", nullptr}, {"eta_secs", 0},
                                        {"asset_id", trimmed["item"]["id"]}}));
}

// A lossless cut begins its time line at 0 and holds the span, not what lies before it: Ogg
// keeps the sound of the page the seek lands on, FLAC frames carry their sample numbers.
TEST_F(MediaEditCommands, LosslessTrimStartsAtZeroInEveryContainer) {
    const auto tone = [](const std::string& codec) {
        return std::vector<std::string>{"-f", "lavfi", "-i", "sine=frequency=330:duration=6", "-c:a", codec};
    };
    // Written out because av() encodes H.264 and AAC, which WebM cannot hold.
    std::vector<std::string> vp8 = {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=6", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=6", "-c:v", "libvpx", "-deadline", "realtime", "-g",
                                    "10", "-c:a", "libvorbis", "-shortest"};
    // One container with its own cut. The slack is only how much longer than the span a result may
    // be; the lower limit is the same for all.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::uint64_t from, to;
        double slack;  // a picture starts at the key frame before the cut: 10 frames at 25 fps
    };
    // Most cases cut well into a six-second file, so material left over from before the cut would
    // lengthen the result. The first uses a shorter tone and an earlier cut.
    const Case cases[] = {
        {"short.ogg", {"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-c:a", "libvorbis"}, 500, 2000, 0.1},
        {"theme.ogg", tone("libvorbis"), 2300, 3800, 0.1},
        {"voice.opus", tone("libopus"), 2300, 3800, 0.1},
        {"take.flac", tone("flac"), 2300, 3800, 0.1},
        {"song.mp3", tone("libmp3lame"), 2300, 3800, 0.1},
        {"note.m4a", tone("aac"), 2300, 3800, 0.1},
        {"teaser.webm", vp8, 2300, 3800, 0.45},
        {"scene.mp4", av("96x64", 6, true), 2300, 3800, 0.45},
    };
    for (const Case& c : cases) {
        const std::string id = add_clip(c.name, c.args);
        const json cut = trim(id, "trim", c.from, c.to);
        const Timeline t = timeline_of(cut["file_abs_path"].get<std::string>());
        const double span = static_cast<double>(c.to - c.from) / 1000.0;
        // Compared by size alone, as a shifted time line may start before zero as well as after
        // it.
        EXPECT_LT(std::abs(t.start), 0.02) << c.name;
        EXPECT_GT(t.duration, span - 0.1) << c.name;
        // For 2300 to 3800 ms the span is 1.5 s, so a sound file must come out between 1.4 and 1.6
        // s and a video between 1.4 and 1.95 s. The video's picture may start at the key frame at
        // 2.0 s, 0.3 s early.
        EXPECT_LT(t.duration, span + c.slack) << c.name;
        EXPECT_EQ(cut["file_name"], fs::path(c.name).stem().string() + "_trim" + fs::path(c.name).extension().string())
            << c.name;
    }
}

TEST_F(MediaEditCommands, TrimInPlaceKeepsTheAssetAndIsUndoneToTheSameBytes) {
    const std::string clip = add_clip("scene.mp4", av("96x64", 4, true));
    auto db = open_db();
    // The database keeps the path relative to the vault. It is looked up once, before the edits,
    // because an in-place trim has to leave the asset in this same file.
    const fs::path stored = vault_ / column(db, "SELECT file_rel_path FROM assets WHERE id = '" + clip + "'")[0];
    const std::string before = testing::read_file(stored);

    // A span past the end of the clip changes nothing and says why: no file, no version, no undo.
    const auto count_assets = [&] { return column(db, "SELECT COUNT(*) FROM assets")[0]; };
    // Counted after the clip is stored, so any difference can only come from the refused trims.
    const std::string assets_before = count_assets();
    for (const char* mode : {"overwrite", "new_version"})
        EXPECT_EQ(error_of("cmd_trim_or_convert_media_asset",
                           {{"request", {{"asset_id", clip}, {"action", "trim"}, {"mode", mode}, {"start_ms", 5000},
                                         {"end_ms", 9000}}}}),
                  "裁切区间超出媒体时长（起点 5 秒，媒体共 4 秒），未改动任何文件")
            << mode;
    EXPECT_EQ(testing::read_file(stored), before);
    EXPECT_EQ(count_assets(), assets_before);
    // Has to come before the first successful edit, which could leave an entry of its own to undo.
    // The second element of the result is the label of the undone step, null when there was none.
    EXPECT_EQ(ok("cmd_undo")[1], nullptr);  // nothing was recorded to undo

    // "overwrite" with another action than "trim" makes a new version all the same.
    EXPECT_NE(trim(clip, "gif", 0, 1000, "overwrite")["item"]["id"], clip);
    // The mode is recognised in any mixture of upper and lower case; the unchanged id on the next
    // line shows that it was taken as an overwrite.
    const json cut = trim(clip, "trim", 1000, 3000, "OverWrite");
    EXPECT_EQ(cut["item"]["id"], clip);
    EXPECT_EQ(cut["file_name"], "scene.mp4");
    // Two seconds are asked for and the key frame at 0.8 s adds about 0.2, so the result stays
    // clearly below 3 s, while an untouched file would report about 4.
    EXPECT_LT(cut["duration_ms"].get<double>(), 3000);
    const std::string after = testing::read_file(stored);
    EXPECT_LT(after.size(), before.size());
    // An overwrite creates no asset but still announces the existing id, as its content has
    // changed.
    EXPECT_EQ(events("vault://assets-updated").back(), json(clip));

    // The label proves that the trim is the latest step on the undo stack, not the GIF made before
    // it.
    EXPECT_EQ(ok("cmd_undo")[1], "原地裁切媒体片段");
    EXPECT_EQ(testing::read_file(stored), before);
    ok("cmd_redo");
    // Redo must bring back exactly the trimmed bytes, so they were read before the undo.
    EXPECT_EQ(testing::read_file(stored), after);
}

TEST_F(MediaEditCommands, TrimRefusalsAndOtherActions) {
    // The span is checked before the asset is looked up.
    EXPECT_EQ(error_of("cmd_trim_or_convert_media_asset",
                       {{"request", {{"asset_id", "nope"}, {"action", "trim"}, {"mode", "x"}, {"start_ms", 1000},
                                     {"end_ms", 1050}}}}),
              "裁切区间无效：结束时间必须大于开始时间至少 0.05 秒");
    // The request may also be an array with the fields in order: id, action, mode, start, end. Its
    // span is valid, so this call gets as far as looking up the asset.
    EXPECT_EQ(error_of("cmd_trim_or_convert_media_asset",
                       {{"request", json::array({"nope", "trim", "x", 0, 1000})}}),
              "媒体资产不存在: nope");
    // Only the refusal of a negative time matters here; the wording is left open.
    EXPECT_NE(error_of("cmd_trim_or_convert_media_asset",
                       {{"request", {{"asset_id", "a"}, {"action", "trim"}, {"mode", "x"}, {"start_ms", -1},
                                     {"end_ms", 1050}}}}),
              "");

    // An action outside the three trims, under the kind "trim", and the final event names it as sent.
    const std::string song = add_clip("song", {"-f", "lavfi", "-i", "sine=frequency=300:duration=3", "-f", "mp3"},
                                      std::nullopt);
    // The source has neither an extension nor a title. The given title is used as it stands, the
    // null cover flag is accepted, and taskId stands beside the request, not inside it.
    const json cut = ok("cmd_trim_or_convert_media_asset",
                        {{"request", {{"asset_id", song}, {"action", "cut"}, {"mode", "Overwrite"}, {"start_ms", 0},
                                      {"end_ms", 1051}, {"title", "Intro"}, {"set_as_cover", nullptr}}},
                         {"taskId", "tsk_cut"}});
    EXPECT_EQ(cut["item"]["title"], "Intro");
    EXPECT_NE(cut["item"]["id"], song);  // "cut" never overwrites
    const auto p = progress("tsk_cut");
    // The first and last events of the same task differ in kind, so code following a task must
    // match on its id and not on the kind.
    EXPECT_EQ(p.front()["kind"], "trim");
    EXPECT_EQ(p.back()["kind"], "cut");
}

TEST_F(MediaEditCommands, ConversionRemuxesWhereItCanAndNamesTheTarget) {
    const std::string mkv = add_clip("scene.mkv", av("96x64", 1, true));
    // The target is trimmed and compared without regard to case: " MP4 " gives the extension .mp4,
    // while titles and labels show it in capitals.
    const json mp4 = ok("cmd_convert_media_asset", {{"assetId", mkv}, {"targetFormat", " MP4 "}, {"taskId", "tsk_c"}});
    EXPECT_EQ(mp4["file_name"], "scene.mp4");
    EXPECT_EQ(mp4["mime_type"], "video/mp4");
    EXPECT_EQ(mp4["item"]["title"], "发布会 · MP4");
    // The clip holds H.264 and AAC, both of which fit into MP4, so the streams can be copied into
    // the new container without encoding.
    EXPECT_EQ(mp4["item"]["user_prompt"], "无损重封装为 MP4");
    EXPECT_EQ(parents_of(mp4["item"]["id"]), std::vector<std::string>{mkv + ":local_edit"});
    EXPECT_EQ(progress("tsk_c").front()["stage_label"], "正在无损极速封装…");
    EXPECT_EQ(progress("tsk_c").back()["stage_label"], "已转为 MP4");

    const std::string mp4_id = mp4["item"]["id"];
    // The file is already an MP4, so changing the container would achieve nothing; asking again
    // for the same format encodes it, as the prompt text shows.
    const json again = ok("cmd_convert_media_asset", {{"assetId", mp4_id}, {"targetFormat", "mp4"}});
    EXPECT_EQ(again["item"]["user_prompt"], "转码为 MP4");
    // Keeping only the sound turns the video into an audio asset, so its edge type differs from
    // that of the MP4 made from the same source.
    const json mp3 = ok("cmd_convert_media_asset", {{"assetId", mkv}, {"targetFormat", "mp3"}});
    EXPECT_EQ(mp3["file_name"], "scene.mp3");
    EXPECT_EQ(mp3["item"]["media_type"], "audio");
    EXPECT_EQ(mp3["mime_type"], "audio/mpeg");
    EXPECT_EQ(parents_of(mp3["item"]["id"]), std::vector<std::string>{mkv + ":cross_modal_derive"});

    // The accepted targets are a list of the command's own: ffmpeg could write FLAC, yet it is
    // refused and named in the message.
    EXPECT_EQ(error_of("cmd_convert_media_asset", {{"assetId", mkv}, {"targetFormat", "flac"}}),
              "不支持的目标格式：flac");
    // Conversions without a task id run under "tsk_{ULID}".
    bool tsk = false;
    // A generated id has 4 + 26 = 30 characters. The length rules out the given "tsk_c", which
    // shares the prefix.
    for (const json& e : events(media_tasks::kMediaTaskProgressEvent))
        if (e["task_id"].get<std::string>().starts_with("tsk_") && e["task_id"].get<std::string>().size() == 30) tsk = true;
    EXPECT_TRUE(tsk);
}

TEST_F(MediaEditCommands, ConcatenationJoinsLosslesslyOrReencodesAndLinksEveryClip) {
    // One unknown id gets the message about the number of clips, so the count is checked before
    // the assets are looked up.
    EXPECT_EQ(error_of("cmd_concat_video_assets", {{"assetIds", {"unknown"}}}), "至少需要选择 2 段视频才能拼接成片");
    const std::string a = add_clip("a.mp4", av("96x64", 1, true));
    const std::string b = add_clip("b.mp4", av("96x64", 2, true));
    // Differs from the others in size and frame rate and has no sound, so it cannot be joined to
    // them by copying.
    const std::string c = add_clip("c.mp4", av("160x90", 1, false, "30"));
    EXPECT_EQ(error_of("cmd_concat_video_assets", {{"assetIds", {a, "gone"}}}), "视频资产不存在：gone");

    // Two clips of the same make can be joined without encoding. A title of blanks counts as none
    // and the generated one is used.
    const json same = ok("cmd_concat_video_assets", {{"assetIds", {a, b}}, {"title", "  "}, {"taskId", "tsk_j1"}});
    EXPECT_EQ(same["file_name"], "concat_2clips.mp4");
    EXPECT_EQ(same["item"]["title"], "分镜拼接成片（2 段）");
    EXPECT_EQ(same["item"]["user_prompt"], "拼接 2 段视频（无损直拼）");
    // The lengths add up, 1 s + 2 s; a join that dropped a clip would be far outside the
    // tolerance.
    EXPECT_NEAR(same["duration_ms"].get<double>(), 3000, 200);
    EXPECT_EQ(progress("tsk_j1").back()["stage_label"], "拼接完成（无损直拼）");
    const std::string joined = same["item"]["id"];
    EXPECT_EQ(parents_of(joined), (std::vector<std::string>{a + ":cross_modal_derive", b + ":cross_modal_derive"}));

    // The silent clip comes first and is repeated. The first clip sets the picture size, hence a
    // width of 160, and a real title loses its outer blanks.
    const json mixed = ok("cmd_concat_video_assets", {{"assetIds", {c, a, c}}, {"title", " 合集 "}});
    EXPECT_EQ(mixed["file_name"], "concat_3clips.mp4");
    EXPECT_EQ(mixed["item"]["title"], "合集");
    EXPECT_EQ(mixed["item"]["user_prompt"], "拼接 3 段视频（自动对齐重编码）");
    EXPECT_EQ(mixed["item"]["width"], 160);
    EXPECT_NEAR(mixed["duration_ms"].get<double>(), 3000, 250);
    // Two of the three parts are silent, yet the result has a sound track, so the sound of the
    // middle clip is not lost because of its neighbours.
    EXPECT_EQ(mixed["preview_meta"].value("audio_codec", ""), "aac");
    EXPECT_EQ(parents_of(mixed["item"]["id"]).size(), 2u);  // c as the parent, a linked; the repeat is dropped

    // The joined files were moved into the vault from work folders there, which are gone.
    const fs::path working = vault_ / "assets" / "working";
    // Either state will do: the shared parent folder may stay behind, as long as nothing is left
    // in it.
    EXPECT_TRUE(!fs::exists(working) || fs::is_empty(working));
    EXPECT_TRUE(fs::is_regular_file(same["file_abs_path"].get<std::string>()));
}

TEST_F(MediaEditCommands, NewSoundTrackReplacesOrMixes) {
    // Stored without a title, so that the name of the result has to fall back to the asset's id.
    const std::string silent = add_clip("silent.mp4", av("96x64", 2, false), std::nullopt);
    const std::string voiced = add_clip("voiced.mp4", av("96x64", 2, true));
    const std::string music = add_clip("music.m4a", {"-f", "lavfi", "-i", "sine=frequency=600:duration=3", "-c:a", "aac"},
                                       "配乐");
    const json replaced = ok("cmd_replace_video_audio", {{"videoAssetId", silent}, {"audioAssetId", music},
                                                         {"mode", "MIX"}, {"taskId", "tsk_r"}});
    EXPECT_EQ(replaced["file_name"], "voiced_video.mp4");
    EXPECT_EQ(replaced["item"]["title"], silent + " · 换配音版");
    EXPECT_EQ(replaced["item"]["user_prompt"], "混入音频：配乐");  // asked to mix; the silent video is replaced
    EXPECT_EQ(replaced["preview_meta"].value("audio_codec", ""), "aac");
    // The music runs for 3 s and the picture for 2; the result keeps the length of the video.
    EXPECT_NEAR(replaced["duration_ms"].get<double>(), 2000, 150);
    EXPECT_EQ(progress("tsk_r").back()["stage_label"], "配音合成完成");
    // Both sources are recorded as parents, the video ahead of the sound.
    EXPECT_EQ(parents_of(replaced["item"]["id"]),
              (std::vector<std::string>{silent + ":cross_modal_derive", music + ":cross_modal_derive"}));

    // A video can lend its sound; the audio asset's title is its id when it has none.
    const std::string lender = add_clip("lender.mp4", av("80x48", 3, true), std::nullopt);
    // A null mode replaces the sound, as the prompt text two lines down confirms.
    const json lent = ok("cmd_replace_video_audio", {{"videoAssetId", voiced}, {"audioAssetId", lender}, {"mode", nullptr}});
    EXPECT_EQ(lent["item"]["title"], "发布会 · 换配音版");
    EXPECT_EQ(lent["item"]["user_prompt"], "替换音频：" + lender);
    // A video with sound mixes; a silent sound source cannot replace anything.
    const json mixed = ok("cmd_replace_video_audio", {{"videoAssetId", voiced}, {"audioAssetId", music}, {"mode", "Mix"}});
    EXPECT_EQ(mixed["item"]["user_prompt"], "混入音频：配乐");
    EXPECT_NEAR(mixed["duration_ms"].get<double>(), 2000, 150);
    // A video without sound passes the lookup and fails only in ffmpeg. Just the fixed part of the
    // message is checked, since the rest comes from the tool.
    EXPECT_NE(error_of("cmd_replace_video_audio", {{"videoAssetId", voiced}, {"audioAssetId", silent}}).find("ffmpeg 执行失败"),
              std::string::npos);
    EXPECT_FALSE(call("cmd_replace_video_audio", {{"videoAssetId", voiced}, {"audioAssetId", "nope"}}).ok);
}

// The result is an MP4 whatever the video came in: a picture MP4 can hold is copied, one it
// cannot (VP8 from WebM) is encoded as H.264.
TEST_F(MediaEditCommands, NewSoundTrackForWebmVideos) {
    const std::string music = add_clip("music.m4a", {"-f", "lavfi", "-i", "sine=frequency=600:duration=3", "-c:a", "aac"},
                                       "配乐");
    // The realtime deadline and the high cpu-used value trade quality for speed, which is enough
    // here because only codecs and lengths are checked.
    const auto webm = [](const std::string& codec) {
        return std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=2", "-f", "lavfi",
                                        "-i", "sine=frequency=440:duration=2", "-c:v", codec, "-deadline", "realtime",
                                        "-cpu-used", "8", "-c:a", "libopus", "-shortest"};
    };
    // The encoder that makes the source, and the name of the picture codec expected in the
    // finished MP4.
    struct Case {
        std::string name, codec, stored_codec;
    };
    // VP8 must come back as H.264 and VP9 unchanged, and each is tried with both modes, so the
    // choice of picture codec cannot depend on how the sound is combined.
    for (const Case& c : {Case{"vp8.webm", "libvpx", "h264"}, Case{"vp9.webm", "libvpx-vp9", "vp9"}}) {
        const std::string video = add_clip(c.name, webm(c.codec));
        for (const char* mode : {"replace", "mix"}) {
            const json voiced =
                ok("cmd_replace_video_audio", {{"videoAssetId", video}, {"audioAssetId", music}, {"mode", mode}});
            // Stops the test here when the command fails, because reading a field of a null value
            // would throw and hide which case it was.
            ASSERT_FALSE(voiced.is_null()) << c.name << " " << mode;
            EXPECT_EQ(voiced["file_name"], "voiced_video.mp4");
            EXPECT_EQ(voiced["mime_type"], "video/mp4");
            EXPECT_EQ(voiced["preview_meta"].value("video_codec", ""), c.stored_codec) << c.name;
            // The videos carry Opus sound, but the finished track is AAC whether the music
            // replaces that sound or is mixed with it.
            EXPECT_EQ(voiced["preview_meta"].value("audio_codec", ""), "aac") << c.name;
            EXPECT_NEAR(voiced["duration_ms"].get<double>(), 2000, 150) << c.name << " " << mode;
        }
    }
}

TEST_F(MediaEditCommands, PeaksAndFilmstripOverviews) {
    const std::string clip = add_clip("talk.mp4", av("96x64", 10, true));
    const std::string mute = add_clip("mute.mp4", av("96x64", 1, false));
    // The buckets are held as JSON so that null can stand for a request without a number.
    struct Case {
        json buckets;
        std::size_t size;
    };
    // Without a number there are 80 buckets. Others are held between 8 and 240, so 0 becomes 8,
    // 1000 becomes 240 and 33 stays as it is.
    for (const Case& c : {Case{nullptr, 80}, Case{0, 8}, Case{1000, 240}, Case{33, 33}}) {
        const json peaks = ok("cmd_extract_audio_peaks", {{"assetId", clip}, {"buckets", c.buckets}});
        ASSERT_EQ(peaks.size(), c.size) << c.buckets;
        // A sine at about half scale: every bucket loud, none above 1.
        for (const json& p : peaks) {
            EXPECT_GT(p.get<double>(), 0.05);
            EXPECT_LE(p.get<double>(), 1.0);
        }
    }
    // A video without sound gives the default number of zeros and no error, so a caller can draw a
    // flat line without a special case.
    EXPECT_EQ(ok("cmd_extract_audio_peaks", {{"assetId", mute}}), json(std::vector<float>(80, 0.0f)));
    EXPECT_EQ(error_of("cmd_extract_audio_peaks", {{"assetId", "nope"}}), "资产不存在：nope");

    const json frames = ok("cmd_extract_video_strip_frames", {{"assetId", clip}, {"count", 4}});
    ASSERT_EQ(frames.size(), 4u);
    // Each frame is a complete data URL, so it can be shown without a file being stored for it.
    for (const json& f : frames) EXPECT_TRUE(f.get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));
    // A single frame is raised to two; with no count given, as in the next check, there are eight.
    EXPECT_EQ(ok("cmd_extract_video_strip_frames", {{"assetId", mute}, {"count", 1}}).size(), 2u);
    EXPECT_EQ(ok("cmd_extract_video_strip_frames", {{"assetId", clip}}).size(), 8u);
    // Sound only: no frame to take, an empty strip rather than an error.
    const std::string tone = add_clip("tone.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    EXPECT_EQ(ok("cmd_extract_video_strip_frames", {{"assetId", tone}}), json::array());
    // Peaks and strips only read the assets, so nothing is announced after any of the calls above.
    EXPECT_TRUE(events("vault://assets-updated").empty());
}

}  // namespace
}  // namespace brevonix::vault
