// The subtitle jobs through the command table: transcription with a stand-in speech package
// inside a real virtual environment, burn-in with the real ffmpeg, translation against a
// chat-completions server on 127.0.0.1, and the cancel command on running jobs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <future>
#include <thread>

#include "commands/subtitles.h"
#include "commands/subtitles.h"
#include "common/child_process.h"
#include "ingest/ingest_core.h"
#include "media/clip_fixtures.h"
#include "media_tasks/commands.h"
#include "media_tasks/progress_runner.h"
#include "media_tasks/task_registry.h"
#include "vault/command_fixture.h"
#include "vault/speech_stand_in.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using codec::json;


// A chat-completions endpoint: records each request body and answers with the handler's text.
class ChatServer {
public:
    using Handler = std::function<std::pair<int, std::string>(const json& request)>;
    // Port 0 lets the system pick a free port, which getsockname then reports. The socket listens
    // before the constructor returns, so a client that connects at once is queued even if the
    // thread has not reached accept yet.
    explicit ChatServer(Handler handler) : handler_(std::move(handler)) {
        // Close-on-exec keeps the listening socket out of child processes, such as ffmpeg, started
        // during the tests.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is usually blocked in accept4. Shutting the listening socket down wakes it with
    // an error, serve returns, and the join can finish; without that the join could wait forever.
    ~ChatServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/chat/completions"; }
    // The server thread adds the entry for a request before it sends the answer, and the tests
    // read both lists after the command has returned. The same index in both lists means the same
    // request.
    std::vector<json> bodies;
    std::vector<std::string> heads;

private:
    // Handles one connection at a time and one request per connection, so the lists are in the
    // order in which the requests were accepted.
    void serve() {
        while (true) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string req;
            char buf[8192];
            // The total size the request must reach, unknown until the blank line after the
            // headers has arrived.
            std::size_t need = std::string::npos;
            // A request can arrive in several pieces, so reading goes on until the announced body
            // is complete. With the blank line ending at byte 100 and a Content-Length of 20, need
            // is 120.
            while (need == std::string::npos || req.size() < need) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<std::size_t>(n));
                const auto end = req.find("\r\n\r\n");
                if (need == std::string::npos && end != std::string::npos) {
                    const auto cl = req.find("Content-Length: ");
                    // 16 is the length of "Content-Length: ", and stoul stops at the line end
                    // after the digits. A request without that header counts as having no body.
                    need = end + 4 + (cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16)));
                }
            }
            const auto end = req.find("\r\n\r\n");
            // The head is stored without the blank line, so its last header has no line end of its
            // own.
            heads.push_back(req.substr(0, end));
            // Parsing without exceptions gives a discarded value for a bad body. An exception
            // leaving this thread would end the whole test program.
            bodies.push_back(json::parse(req.substr(end + 4), nullptr, false));
            // The handler runs on the server thread, while the test's own thread is waiting in the
            // command.
            const auto [status, body] = handler_(bodies.back());
            // The length counts bytes, which matters for Chinese text in the body. The send uses
            // MSG_NOSIGNAL so that a client that has already gone does not kill the process with
            // SIGPIPE.
            const std::string answer = "HTTP/1.1 " + std::to_string(status) +
                                       " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Wraps the text in the shape of a chat completion, where the client reads
// choices[0].message.content.
json chat_reply(const std::string& content) {
    return json{{"choices", json::array({json{{"message", json{{"role", "assistant"}, {"content", content}}}}})}};
}

class SubtitleJobs : public testing::CommandFixture {
protected:
    // The media task commands are registered too, because the tests cancel running jobs through
    // cmd_cancel_media_task.
    SubtitleJobs() {
        register_subtitle_commands(table);
        media_tasks::register_media_task_commands(table);
        use_vault();
    }

    // Stores the bytes through the normal ingest with no edge override and answers the new asset's
    // id. The connection is opened for this call alone, so the command under test opens its own
    // afterwards.
    std::string add_asset(const std::string& file_name, const std::string& title, const std::string& bytes) {
        auto db = db::open_vault_db(vault_);
        models::IngestAssetPayload p;
        p.provider = "runway";
        p.origin_type = "ai_gen";
        p.file_name = file_name;
        p.title = title;
        p.tags = std::vector<std::string>{"发布会"};
        return ingest_asset_bytes_with_edge_override(vault_, db, p, bytes, std::nullopt).asset_id;
    }
    // Makes the clip in the temporary folder and then ingests its bytes. The title is fixed
    // because the titles of derived assets are built from it, and the tests expect those in full.
    std::string add_clip(const std::string& file_name, double seconds, int w = 96, int h = 64) {
        const fs::path clip = tmp_ / file_name;
        testing::make_clip(clip, w, h, seconds, true);
        return add_asset(file_name, "发布会", testing::read_file(clip));
    }
    // The environment the status check accepts: Debian's interpreter, the stand-in package.
    void install_stand_in() { testing::install_speech_stand_in(tmp_ / "home" / "whisper-venv"); }
    // Taken before and after a job that fails, to show that no half-finished asset was stored.
    std::size_t asset_count() {
        auto db = open_db();
        return std::stoul(column(db, "SELECT COUNT(*) FROM assets")[0]);
    }
    std::vector<json> progress(const std::string& task_id) {
        // A job on another thread may be adding events while a test polls, so the list is read
        // under the shell's lock. Copies are returned, and the caller can use them after the lock
        // is released.
        std::lock_guard lock(shell.mu);
        std::vector<json> out;
        for (const auto& [name, payload] : shell.events)
            if (name == media_tasks::kMediaTaskProgressEvent && payload["task_id"] == task_id) out.push_back(payload);
        return out;
    }
    // Calls the command on another thread, cancels `task_id` as soon as `ready` holds, and
    // answers the command's outcome and how long the cancel took to end it.
    std::pair<app::CommandOutcome, std::chrono::milliseconds> cancel_when(std::string_view name, json args,
                                                                          const std::string& task_id,
                                                                          const std::function<bool()>& ready) {
        // The async policy forces a real thread; a deferred call would not start before get() and
        // could not be cancelled midway. The captured references stay valid because the job is
        // waited for before this function returns.
        auto job = std::async(std::launch::async, [&] { return call(name, args); });
        // Polls every 5 ms, at most 3000 times, so about 15 seconds. If the condition never holds,
        // the cancel is sent anyway and the test fails on its expectations instead of hanging.
        for (int i = 0; i < 3000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The clock starts before the cancel request, so the time covers the request and the whole
        // winding down of the command.
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(ok("cmd_cancel_media_task", {{"taskId", task_id}}), json(true));
        auto outcome = job.get();
        return {outcome, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)};
    }
};

TEST_F(SubtitleJobs, TranscriptionStoresALinkedSubtitleAndMakesTheSourceSearchable) {
    install_stand_in();
    testing::ScopedEnv noise("FAKE_WHISPER_NOISE", "1");
    const std::string clip = add_clip("talk.final.mp4", 1.0);
    // A model name of spaces falls back to small, as the stored prompt below shows, and a null
    // language leaves it to the worker, which reports en.
    const json result = ok("cmd_transcribe_media_asset",
                           {{"assetId", clip}, {"model", "   "}, {"language", nullptr}, {"taskId", "tsk_talk"}});
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["cue_count"], 2);
    EXPECT_EQ(result["language"], "en");
    EXPECT_EQ(result["parent_transcript_updated"], true);
    const json& sub = result["subtitle_asset"];
    // Only the last extension is replaced: "talk.final.mp4" gives the stem "talk.final", followed
    // by the language and ".srt".
    EXPECT_EQ(sub["file_name"], "talk.final.en.srt");
    EXPECT_EQ(sub["item"]["title"], "发布会 · AI 字幕 (en)");
    EXPECT_EQ(sub["item"]["media_type"], "subtitle");
    EXPECT_EQ(sub["item"]["root_asset_id"], clip);
    // Two cues splitting the extracted track (its length is the clip's, give or take the
    // audio encoder's padding).
    const auto cues = whisper_engine::parse_srt_cues(testing::read_file(sub["file_abs_path"].get<std::string>()));
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, "hello world");
    EXPECT_EQ(cues[1].text, "你好 世界");
    EXPECT_EQ(cues[0].start_ms, 0u);
    // The cues meet with no gap or overlap: the first starts at 0 and ends where the second
    // begins.
    EXPECT_EQ(cues[0].end_ms, cues[1].start_ms);
    EXPECT_NEAR(static_cast<double>(cues[1].end_ms), 1000.0, 60.0);
    auto db = open_db();
    EXPECT_EQ(column(db, "SELECT edge_type FROM asset_edges WHERE child_asset_id = '" + sub["item"]["id"].get<std::string>() + "'"),
              std::vector<std::string>{"cross_modal_derive"});
    EXPECT_EQ(column(db, "SELECT user_prompt FROM assets WHERE id = '" + sub["item"]["id"].get<std::string>() + "'"),
              std::vector<std::string>{"Whisper small 本地转写（2 条）"});
    // The source: its text, a count of its non-space characters, its sidecar and the search.
    EXPECT_EQ(column(db, "SELECT word_count FROM assets WHERE id = '" + clip + "'"), std::vector<std::string>{"14"});
    // Both the source and the subtitle (whose cues are its own text) are found by what is said.
    auto found = column(db, "SELECT a.id FROM assets_fts f JOIN assets a ON a.rowid = f.rowid WHERE assets_fts MATCH "
                            "'\"hello world\"'");
    // The query has no order and the ids are generated, so both lists are sorted before they are
    // compared.
    std::sort(found.begin(), found.end());
    auto want = std::vector<std::string>{clip, sub["item"]["id"].get<std::string>()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
    // The stored path is relative to the vault, and the sidecar lies in the same folder as the
    // media file.
    const fs::path stored = vault_ / column(db, "SELECT file_rel_path FROM assets WHERE id = '" + clip + "'")[0];
    const json sidecar = json::parse(testing::read_file(stored.parent_path() / "meta.json"));
    // The cue texts are joined with a line break. Without the spaces and the break they have 10 +
    // 4 = 14 characters, the word count checked above.
    EXPECT_EQ(sidecar["extracted_text"], "hello world\n你好 世界");
    EXPECT_EQ(sidecar["text_excerpt"], "hello world\n你好 世界");

    const auto events = progress("tsk_talk");
    // Stops the test here if nothing was reported, since front() and back() on an empty list are
    // undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["stage_label"], "正在提取 16kHz 单声道音频…");
    EXPECT_EQ(events.back()["status"], "done");
    EXPECT_EQ(events.back()["percent"], 100.0);
    EXPECT_EQ(events.back()["asset_id"], sub["item"]["id"]);
    EXPECT_EQ(events.back()["stage_label"], "转写完成：生成 2 条字幕");
    // Looked for anywhere in the list, because other progress events can come before and after it.
    const bool loaded = std::any_of(events.begin(), events.end(),
                                    [](const json& e) { return e["stage_label"] == "正在加载 Whisper (small) 模型…"; });
    EXPECT_TRUE(loaded);
}

TEST_F(SubtitleJobs, TranscriptionFailuresStoreNothing) {
    const std::string clip = add_clip("talk.mp4", 0.5);
    // Without the environment the refusal carries its recovery action.
    auto out = call("cmd_transcribe_media_asset", {{"assetId", clip}});
    // This refusal is a JSON object in the error text, unlike the plain messages further down. The
    // test stops here if the call succeeded, as the text would then not be that object.
    ASSERT_FALSE(out.ok);
    const json refused = json::parse(out.text);
    EXPECT_EQ(refused["code"], "WHISPER_NOT_INSTALLED");
    EXPECT_EQ(refused["action"], "install_whisper");

    install_stand_in();
    // Counted after the clip is stored, so later differences could only come from the failing
    // jobs.
    const std::size_t before = asset_count();
    struct Case {
        const char* variable;
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        {"FAKE_WHISPER_ERROR", "模型下载被拒绝", "模型下载被拒绝"},
        {"FAKE_WHISPER_EMPTY", "1", "Empty asset payload"},
        // The head of the worker's own error output (a Python traceback).
        {"FAKE_WHISPER_FAIL_LOAD", "1", "语音转写失败：Traceback"},
    };
    for (const auto& c : cases) {
        // The variable is set for one pass of the loop and restored at its end, so each failure is
        // tried on its own.
        testing::ScopedEnv set(c.variable, c.value);
        out = call("cmd_transcribe_media_asset", {{"assetId", clip}, {"taskId", "tsk_fail"}});
        ASSERT_FALSE(out.ok) << c.variable;
        // Only the start is compared, because the rest of a traceback depends on the Python
        // installation.
        EXPECT_TRUE(out.text.starts_with(c.expected)) << c.variable << ": " << out.text;
        EXPECT_EQ(asset_count(), before) << c.variable;
        // The task list hears the end of the job.
        EXPECT_EQ(progress("tsk_fail").back()["status"], "error") << c.variable;
    }
}

TEST_F(SubtitleJobs, CancellingTheWorkerEndsTheTranscription) {
    install_stand_in();
    // Keeps the worker busy far longer than the test is willing to wait, so a quick return shows
    // that it was stopped and not that it finished.
    testing::ScopedEnv slow("FAKE_WHISPER_SLEEP", "30");
    const std::string clip = add_clip("talk.mp4", 0.5);
    const std::size_t before = asset_count();
    const auto [outcome, took] = cancel_when("cmd_transcribe_media_asset", {{"assetId", clip}, {"taskId", "tsk_slow"}},
                                             "tsk_slow", [&] {
                                                 const auto events = progress("tsk_slow");
                                                 // Waits until the latest event stands at 25 percent,
                                                 // so the cancel falls into the worker's part of the
                                                 // job and not into the audio extraction before it.
                                                 return !events.empty() && events.back()["percent"] == 25.0;
                                             });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "语音转写已由用户取消");
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(asset_count(), before);
    EXPECT_EQ(progress("tsk_slow").back()["status"], "cancelled");
    // The job is no longer running, so a second cancel finds nothing to stop and answers false.
    EXPECT_EQ(ok("cmd_cancel_media_task", {{"taskId", "tsk_slow"}}), json(false));
}

TEST_F(SubtitleJobs, BurnInStoresANewVideoVersionAndCancelLeavesNothing) {
    const std::string video = add_clip("clip.final.mov", 1.0);
    const std::string subtitle =
        add_asset("clip.srt", "台词", "1\n00:00:00,000 --> 00:00:00,800\n第一句\n\n");
    const json burned = ok("cmd_burn_subtitles_into_video",
                           {{"videoAssetId", video}, {"subtitleAssetId", subtitle}, {"taskId", "tsk_burn"}});
    ASSERT_TRUE(burned.is_object());
    // The stem keeps its inner dot, and the .mov source becomes an .mp4 file with "_subbed" added
    // to the name.
    EXPECT_EQ(burned["file_name"], "clip.final_subbed.mp4");
    EXPECT_EQ(burned["item"]["title"], "发布会 · 硬字幕成片");
    EXPECT_EQ(burned["mime_type"], "video/mp4");
    // The new version hangs under the video, not under the subtitle it was made with.
    EXPECT_EQ(burned["item"]["root_asset_id"], video);
    EXPECT_EQ(burned["item"]["is_cover"], false);
    EXPECT_GT(fs::file_size(burned["file_abs_path"].get<std::string>()), 0u);
    const auto events = progress("tsk_burn");
    EXPECT_EQ(events.front()["percent"], 2.0);
    EXPECT_EQ(events.back()["status"], "done");
    EXPECT_EQ(events.back()["stage_label"], "硬字幕成片已归档");

    // A longer video, cancelled while ffmpeg runs.
    const std::string longer = add_clip("long.mp4", 20.0, 320, 240);
    const std::size_t before = asset_count();
    // The longer and larger clip gives ffmpeg enough work to be caught running. The cancel waits
    // for a second event, since the first is already sent at the start of the job.
    const auto [outcome, took] =
        cancel_when("cmd_burn_subtitles_into_video",
                    {{"videoAssetId", longer}, {"subtitleAssetId", subtitle}, {"taskId", "tsk_burn_long"}},
                    "tsk_burn_long", [&] { return progress("tsk_burn_long").size() >= 2; });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "任务已由用户取消");
    EXPECT_LT(took, std::chrono::seconds(1));
    // Counted after the long clip was added, so an unchanged count means that the cancelled job
    // stored no video.
    EXPECT_EQ(asset_count(), before);
    EXPECT_EQ(progress("tsk_burn_long").back()["stage_label"], "已取消任务并清理半成品");
}

TEST(SubtitleFilter, EscapesBackslashColonAndQuoteInThatOrder) {
    // The path goes inside a quoted filter argument, so a:b'c\d becomes a\:b\'c\\d. Backslashes
    // have to be doubled first; done last, the ones just added before the colon and the quote
    // would be doubled as well.
    EXPECT_EQ(whisper_engine::subtitles_filter_for("/tmp/a:b'c\\d/burn_sub.srt"),
              "subtitles='/tmp/a\\:b\\'c\\\\d/burn_sub.srt':force_style='FontSize=20,Outline=1.5,Shadow=0.6'");
    // Only the last extension is removed. A name without an extension gives the fallback and not
    // the name itself.
    const std::pair<const char*, const char*> stems[] = {{"clip.final.mov", "clip.final"}, {"clip", "video"}};
    for (const auto& [name, stem] : stems) EXPECT_EQ(whisper_engine::file_stem_or(name, "video"), stem);
}

TEST_F(SubtitleJobs, TranslationSendsBatchesOfFortyAndStoresTheMatchedLines) {
    std::string srt;
    // Cue i runs from second i to i + 1. The end time is padded up to i = 8 only, because for i =
    // 9 it is already 10. The 41 cues fill one batch of forty and leave one over, and the first
    // cue has two rows.
    for (int i = 0; i < 41; ++i)
        srt += std::to_string(i + 1) + "\n00:00:" + (i < 10 ? "0" : "") + std::to_string(i) + ",000 --> 00:00:" +
               (i < 9 ? "0" : "") + std::to_string(i + 1) + ",000\nline " + std::to_string(i + 1) +
               (i == 0 ? "\nsecond row" : "") + "\n\n";
    const std::string source = add_asset("movie.en.srt", "电影", srt);
    // Answers each numbered line in reverse order.
    ChatServer server([](const json& request) {
        std::string user = request["messages"][1]["content"];
        // The message has no line break at its end, so the number of lines is the number of breaks
        // plus one.
        const std::size_t n = static_cast<std::size_t>(std::count(user.begin(), user.end(), '\n')) + 1;
        std::string reply = "Sure:\n";
        // The reversed order and the opening line without a number show that answers are matched
        // by their [N] prefix and not by position.
        for (std::size_t i = n; i >= 1; --i) reply += "[" + std::to_string(i) + "] T" + std::to_string(i) + "\n";
        return std::pair{200, chat_reply(reply).dump()};
    });
    // The spaces around the address and the key and the upper-case mode are part of the test: the
    // request must still arrive, with the key trimmed and both languages stored.
    const json detail = ok("cmd_translate_subtitle_asset",
                           {{"request", {{"asset_id", source}, {"target_language", "English"},
                                         {"endpoint_url", "  " + server.url() + "  "}, {"api_key", " sk-1 "},
                                         {"model", "qwen"}, {"mode", "BILINGUAL"}}}});
    ASSERT_TRUE(detail.is_object());
    ASSERT_EQ(server.bodies.size(), 2u);
    const json& first = server.bodies[0];
    EXPECT_EQ(first["temperature"], 0.2);
    EXPECT_EQ(first["model"], "qwen");
    EXPECT_EQ(first["messages"][0]["role"], "system");
    EXPECT_EQ(first["messages"][0]["content"],
              "Translate every numbered subtitle line into English. Preserve the exact `[N]` prefix and return one line "
              "per item without commentary.");
    const std::string user = first["messages"][1]["content"];
    // A cue of two rows is sent as one line with a space between them, so that one number stands
    // for one line.
    EXPECT_TRUE(user.starts_with("[1] line 1 second row\n[2] line 2\n")) << user;
    EXPECT_TRUE(user.ends_with("\n[40] line 40")) << user;
    // Numbering starts again at 1 in each batch, so an answer has to be matched within its own
    // batch.
    EXPECT_EQ(server.bodies[1]["messages"][1]["content"], "[1] line 41");
    EXPECT_NE(server.heads[0].find("Authorization: Bearer sk-1\r\n"), std::string::npos);

    // The target language is added to the stem in lower case, after the language already in the
    // name.
    EXPECT_EQ(detail["file_name"], "movie.en.english.srt");
    EXPECT_EQ(detail["item"]["title"], "电影 · English 译本");
    const auto cues = whisper_engine::parse_srt_cues(testing::read_file(detail["file_abs_path"].get<std::string>()));
    ASSERT_EQ(cues.size(), 41u);
    // In bilingual mode the source text comes first, with its own line break restored, and the
    // translation follows on a new row.
    EXPECT_EQ(cues[0].text, "line 1\nsecond row\nT1");
    EXPECT_EQ(cues[39].text, "line 40\nT40");
    // Cue 41 takes T1 from the second answer. Matching over the whole file would have given it no
    // translation, or put this one on cue 1.
    EXPECT_EQ(cues[40].text, "line 41\nT1");
    auto db = open_db();
    EXPECT_EQ(column(db, "SELECT edge_type FROM asset_edges WHERE child_asset_id = '" + detail["item"]["id"].get<std::string>() + "'"),
              std::vector<std::string>{"local_edit"});
    EXPECT_EQ(column(db, "SELECT user_prompt FROM assets WHERE id = '" + detail["item"]["id"].get<std::string>() + "'"),
              std::vector<std::string>{"批量翻译为 English (41 条)"});
}

TEST_F(SubtitleJobs, TranslationRefusalsStoreNothing) {
    // Windows line ends, so that the rewritten text differs from the source even untranslated.
    const std::string source = add_asset("subs", "台词", "1\r\n00:00:01,000 --> 00:00:02,000\r\nhi\r\n\r\n");
    // One server fails with an HTTP error; the other answers with success but without a single
    // choice, which is not treated as a failure.
    ChatServer failing([](const json&) { return std::pair{500, std::string("{}")}; });
    ChatServer empty([](const json&) { return std::pair{200, std::string("{\"choices\":[]}")}; });
    // Builds the same request for each endpoint. The key is only spaces, so that the last part can
    // check that no Authorization header is sent.
    const auto request = [&](const std::string& endpoint) {
        return json{{"request", {{"asset_id", source}, {"target_language", "简体中文"}, {"endpoint_url", endpoint},
                                 {"api_key", "   "}, {"model", "m"}, {"mode", "replace"}}}};
    };
    const std::size_t before = asset_count();
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP://127.0.0.1/v1", "翻译接口地址必须以 http:// 或 https:// 开头"},
        {"ftp://127.0.0.1/v1", "翻译接口地址必须以 http:// 或 https:// 开头"},
        {failing.url(), "翻译接口返回 HTTP 500"},
        {"http://127.0.0.1:9/v1/chat/completions", "请求翻译接口失败："},
    };
    for (const auto& [endpoint, expected] : cases) {
        const auto out = call("cmd_translate_subtitle_asset", request(endpoint));
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.text.starts_with(expected)) << endpoint << ": " << out.text;
    }
    EXPECT_EQ(asset_count(), before);
    // An answer without the expected content keeps the source text; no key, no header.
    const json kept = ok("cmd_translate_subtitle_asset", request(empty.url()));
    // The Chinese language name gives no usable suffix, so the name takes "tr" instead.
    EXPECT_EQ(kept["file_name"], "subs.tr.srt") << "the stored source is named subs.srt";
    EXPECT_EQ(kept["item"]["root_asset_id"], source);
    EXPECT_EQ(empty.heads[0].find("Authorization"), std::string::npos);
    // In replace mode a translation would have taken the place of the text, so "hi" shows that the
    // cue without an answer kept its own.
    EXPECT_EQ(whisper_engine::parse_srt_cues(testing::read_file(kept["file_abs_path"].get<std::string>()))[0].text, "hi");
}

}  // namespace
}  // namespace brevonix::vault
