#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/command_table.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"

namespace brevonix::app {
namespace {

struct Fixture : ::testing::Test {
    Runtime runtime{1, 2};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    CoreServices core{runtime, shell, desktop, state};
    CommandTable table = build_command_table();
    Dispatcher dispatcher{table, core, runtime};
};

TEST(CommandTable, EveryCommandWithItsModeAndKeys) {
    CommandTable table = build_command_table();
    ASSERT_EQ(table.all().size(), 195u);
    std::map<CommandMode, int> modes;
    for (const auto& spec : table.all()) ++modes[spec.mode];
    EXPECT_EQ(modes[CommandMode::Sync], 99);
    EXPECT_EQ(modes[CommandMode::Async], 96);

    struct Expect {
        const char* name;
        CommandMode mode;
        std::vector<std::pair<const char*, bool>> keys;  // key, optional
        unsigned state;
    };
    const Expect cases[] = {
        {"get_vault_overview", CommandMode::Async, {}, kSharedState},
        {"cmd_list_local_directory", CommandMode::Async, {{"dirPath", true}, {"showHidden", true}}, kSharedState},
        {"cmd_write_base64_file", CommandMode::Async, {{"destPath", false}, {"dataBase64", false}}, kNoState},
        {"open_or_create_vault", CommandMode::Async, {{"path", true}}, kSharedState | kEditorWatches | kAppHandle},
        {"cmd_respond_pair_request", CommandMode::Sync, {{"nonce", false}, {"approve", false}}, kSharedState},
        {"cmd_link_dev_plugin", CommandMode::Sync, {{"folderPath", false}}, kSharedState | kDevWatcher | kAppHandle},
        {"cmd_check_clipboard_on_ready", CommandMode::Sync, {}, kClipboard | kAppHandle},
        {"cmd_trim_or_convert_media_asset", CommandMode::Async, {{"request", false}, {"taskId", true}},
         kSharedState | kAppHandle},
        {"cmd_execute_approved_cli_action", CommandMode::Async,
         {{"pluginId", false}, {"actionId", false}, {"assetId", true}, {"assetIds", true}, {"actionParams", true},
          {"trustPermanently", false}},
         kSharedState},
        {"cmd_get_whisper_status", CommandMode::Async, {}, kNoState},
    };
    for (const auto& c : cases) {
        const CommandSpec* spec = table.find(c.name);
        ASSERT_NE(spec, nullptr) << c.name;
        EXPECT_EQ(spec->mode, c.mode) << c.name;
        EXPECT_EQ(spec->state, c.state) << c.name;
        ASSERT_EQ(spec->args.size(), c.keys.size()) << c.name;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(spec->args[i].key, c.keys[i].first) << c.name;
            EXPECT_EQ(spec->args[i].optional, c.keys[i].second) << c.name << " " << c.keys[i].first;
        }
    }
    const CommandSpec* gallery = table.find("cmd_export_offline_gallery_html");
    ASSERT_NE(gallery, nullptr);
    int required = 0;
    for (const auto& a : gallery->args) required += a.optional ? 0 : 1;
    EXPECT_EQ(gallery->args.size(), 16u);
    EXPECT_EQ(required, 4);
}

TEST_F(Fixture, NamesMatchExactly) {
    for (const char* name : {"cmd_Undo", "cmd_undo ", "", "cmd_und"}) {
        auto out = dispatcher.call(name, codec::json::object());
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, std::string("Command ") + name + " not found");
    }
}

TEST_F(Fixture, ArgumentsAreCheckedBeforeTheCommandRuns) {
    std::atomic<int> runs{0};
    table.implement("cmd_assign_conversation_to_project", [&](CommandContext&, const CommandArgs& a) {
        ++runs;
        return codec::json(a.get<std::string>("conversationId") + "->" + a.get<std::string>("projectId"));
    });
    table.implement("cmd_list_local_directory", [&](CommandContext&, const CommandArgs& a) {
        ++runs;
        return codec::json{{"dir", a.opt<std::string>("dirPath").value_or("none")},
                           {"hidden", a.opt<bool>("showHidden").value_or(false)}};
    });
    const std::pair<const char*, const char*> refused[] = {
        {R"({"conversationId":"cnv_1"})",
         "invalid args `projectId` for command `cmd_assign_conversation_to_project`: command "
         "cmd_assign_conversation_to_project missing required key projectId"},
        {R"({"conversationId":"cnv_1","projectId":null})",
         "invalid args `projectId` for command `cmd_assign_conversation_to_project`: invalid type: null, expected a "
         "string"},
        {R"({"conversationId":7,"projectId":"p"})",
         "invalid args `conversationId` for command `cmd_assign_conversation_to_project`: invalid type: integer `7`, "
         "expected a string"},
    };
    for (const auto& [payload, error] : refused) {
        auto out = dispatcher.call("cmd_assign_conversation_to_project", codec::json::parse(payload));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, error);
    }
    EXPECT_EQ(runs, 0);

    auto ok = dispatcher.call("cmd_assign_conversation_to_project",
                              codec::json::parse(R"({"conversationId":"c","projectId":"p","extra":[1]})"));
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.text, R"("c->p")");

    auto listing = dispatcher.call("cmd_list_local_directory", codec::json::object());
    EXPECT_EQ(listing.text, R"({"dir":"none","hidden":false})");
    listing = dispatcher.call("cmd_list_local_directory", codec::json::parse(R"({"dirPath":null,"showHidden":true})"));
    EXPECT_EQ(listing.text, R"({"dir":"none","hidden":true})");
    EXPECT_FALSE(dispatcher.call("cmd_list_local_directory", codec::json::parse(R"({"showHidden":"yes"})")).ok);
    EXPECT_EQ(runs, 3);

    auto bad_record = dispatcher.call("cmd_list_assets_page", codec::json::parse(R"({"filter":"all"})"));
    EXPECT_EQ(bad_record.text,
              "invalid args `filter` for command `cmd_list_assets_page`: invalid type: string \"all\", expected struct "
              "AssetFilterQuery");
}

TEST_F(Fixture, ErrorsPassThroughUnchanged) {
    table.implement("cmd_reparent_asset_in_lineage", [](CommandContext&, const CommandArgs&) -> codec::json {
        throw AppError(errors::err_vault_not_configured());
    });
    auto out = dispatcher.call("cmd_reparent_asset_in_lineage",
                               codec::json::parse(R"({"childAssetId":"a","newParentAssetId":"b"})"));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, errors::err_vault_not_configured().to_ipc_string());

    auto missing = dispatcher.call("cmd_get_whisper_status", codec::json());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.text.find("\"code\":\"INTERNAL\""), std::string::npos);
    EXPECT_NE(missing.text.find("cmd_get_whisper_status"), std::string::npos);
}

TEST_F(Fixture, OrderedCommandsNeverOverlapAsynchronousOnesMay) {
    std::atomic<int> inside{0}, most{0};
    auto enter = [&] {
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    };
    auto body = [&](CommandContext&, const CommandArgs&) {
        enter();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
        return codec::json(true);
    };
    table.implement("cmd_set_lineage_cover", body);
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] { dispatcher.call("cmd_set_lineage_cover", codec::json{{"assetId", "a"}}); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(most, 1);

    // Two asynchronous calls may run side by side: each waits (a while at most) for the other to
    // be inside, so a loaded machine that starts the second late still sees both together.
    most = 0;
    table.implement("cmd_rebuild_index", [&](CommandContext&, const CommandArgs&) {
        enter();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (most.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --inside;
        return codec::json(true);
    });
    std::atomic<int> answered{0};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(dispatcher.dispatch("cmd_rebuild_index", codec::json::object(), [&](CommandOutcome o) {
            EXPECT_TRUE(o.ok);
            ++answered;
        }));
    runtime.drain();
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(most, 2);
}

TEST_F(Fixture, HeldCallsWaitInOrderAndRunWhenOpened) {
    std::mutex mu;
    std::vector<std::string> ran, answered;
    table.implement("cmd_set_lineage_cover", [&](CommandContext&, const CommandArgs& a) {
        std::lock_guard lock(mu);
        ran.push_back(a.get<std::string>("assetId"));
        return codec::json(ran.back());
    });
    table.implement("cmd_rebuild_index", [&](CommandContext&, const CommandArgs&) { return codec::json(7); });
    auto answer = [&](CommandOutcome o) {
        std::lock_guard lock(mu);
        answered.push_back(o.text);
    };

    dispatcher.hold_calls();
    ASSERT_TRUE(dispatcher.dispatch("cmd_set_lineage_cover", codec::json{{"assetId", "first"}}, answer));
    ASSERT_TRUE(dispatcher.dispatch("cmd_rebuild_index", codec::json::object(), answer));
    ASSERT_TRUE(dispatcher.dispatch("cmd_set_lineage_cover", codec::json::object(), answer));
    EXPECT_FALSE(dispatcher.dispatch("cmd_nothing", codec::json::object(), answer));
    // A blocking call waits as well, on its own thread, until the calls are let through.
    std::optional<CommandOutcome> blocked;
    std::thread caller([&] { blocked = dispatcher.call("cmd_set_lineage_cover", codec::json{{"assetId", "later"}}); });
    runtime.drain();
    {
        std::lock_guard lock(mu);
        EXPECT_TRUE(ran.empty());
        EXPECT_TRUE(answered.empty());
    }

    // The blocking call comes before or after the opening; either way it runs after the ones
    // that came first.
    dispatcher.open_calls();
    caller.join();
    runtime.drain();
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->text, R"("later")");
    std::lock_guard lock(mu);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "later"}));
    ASSERT_EQ(answered.size(), 3u);
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered[0], R"("first")");
    EXPECT_EQ(answered[1], "7");
    EXPECT_NE(answered[2].find("missing required key assetId"), std::string::npos) << answered[2];
}

TEST_F(Fixture, OpenedCallsRunAtOnceAgain) {
    dispatcher.hold_calls();
    dispatcher.open_calls();
    table.implement("cmd_cancel_media_task", [](CommandContext&, const CommandArgs&) { return codec::json(1); });
    EXPECT_TRUE(dispatcher.call("cmd_cancel_media_task", codec::json{{"taskId", "t"}}).ok);
}

// A release the test opens when it has seen what it waits for.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mu);
            open = true;
        }
        cv.notify_all();
    }
};

// No command body runs on the thread that calls (the window's thread, in the desktop shell);
// a long job of one kind never holds up short reads, cancels or jobs of another kind; and the
// ordered writes keep their order while reads pass them.
TEST_F(Fixture, LongWorkNeverHoldsUpShortCallsAndBodiesRunOffTheCaller) {
    Gate gate;
    std::atomic<int> long_inside{0};
    auto held = [&](CommandContext&, const CommandArgs&) {
        ++long_inside;
        gate.wait();
        return codec::json(true);
    };
    // Media jobs and downloads, more of each than their lanes have threads, and a long write.
    table.implement("cmd_trim_or_convert_media_asset", held);
    table.implement("cmd_ingest_discovered_resource", held);
    table.implement("cmd_import_local_files", held);
    table.implement("cmd_update_project", held);
    std::atomic<int> long_answered{0};
    auto count = [&](CommandOutcome o) {
        EXPECT_TRUE(o.ok) << o.text;
        ++long_answered;
    };
    const std::thread::id caller = std::this_thread::get_id();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(dispatcher.dispatch("cmd_trim_or_convert_media_asset", codec::json{{"request", codec::json::object()}}, count));
        ASSERT_TRUE(dispatcher.dispatch("cmd_ingest_discovered_resource", codec::json{{"discoveredId", "d"}}, count));
        ASSERT_TRUE(dispatcher.dispatch("cmd_import_local_files", codec::json{{"paths", codec::json::array()}}, count));
    }
    ASSERT_TRUE(dispatcher.dispatch("cmd_update_project", codec::json{{"projectId", "p"}}, count));
    std::atomic<bool> ordered_ran{false};
    table.implement("cmd_set_lineage_cover", [&](CommandContext&, const CommandArgs&) {
        ordered_ran = true;
        return codec::json(std::this_thread::get_id() != caller);
    });
    ASSERT_TRUE(dispatcher.dispatch("cmd_set_lineage_cover", codec::json{{"assetId", "a"}}, [](CommandOutcome) {}));

    std::thread::id ran_on;
    table.implement("cmd_get_perf_cache_stats", [&](CommandContext&, const CommandArgs&) {
        ran_on = std::this_thread::get_id();
        return codec::json(1);
    });
    table.implement("get_vault_overview", [](CommandContext&, const CommandArgs&) { return codec::json(2); });
    table.implement("cmd_cancel_media_task", [](CommandContext&, const CommandArgs&) { return codec::json(3); });
    for (const char* name : {"cmd_get_perf_cache_stats", "get_vault_overview", "cmd_cancel_media_task"}) {
        const auto start = std::chrono::steady_clock::now();
        const CommandOutcome out = dispatcher.call(name, codec::json{{"taskId", "t"}});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        EXPECT_LT(took, std::chrono::seconds(1)) << name << " waited behind the long work";
    }
    EXPECT_NE(ran_on, caller);
    EXPECT_NE(ran_on, std::thread::id());
    // The write that came after the long write still waits for it.
    EXPECT_FALSE(ordered_ran.load());
    EXPECT_LT(long_inside.load(), 8 + 8 + 8 + 1) << "the lanes are bounded: some jobs wait for a thread";

    gate.release();
    runtime.drain();
    EXPECT_EQ(long_answered.load(), 8 + 8 + 8 + 1);
    EXPECT_TRUE(ordered_ran.load());
}

}  // namespace
}  // namespace brevonix::app
