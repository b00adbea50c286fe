/*
 * Drives WatchFolderPass by hand and WatchFolderPoller on a runtime, both against real temporary
 * folders. A pass compares each watched folder with a baseline kept from earlier passes, then
 * returns its events and sends them through the shell. The first pass over a folder only records
 * what is there, and a new file is announced on the second pass that sees it, which is why the
 * tests call run() in a fixed rhythm around each write. The pass keeps its baseline between calls
 * and picks up rule changes saved to the config folder.
 */
#include "ingest/watch_folder_poller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/runtime.h"
#include "core/shared_state.h"
#include "support/fake_shell.h"
#include "vault/vault_fixture.h"

namespace brevonix::watch_folders {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;

class WatchPassTest : public testing::VaultFixture {
protected:
    WatchPassTest() {
        fs::create_directories(config_);
        fs::create_directories(drop_);
    }

    // Saves the whole list, so a pass that already exists sees the new rule on its next run. Ids
    // count from the current size, giving wf_0, wf_1 and so on, and start over once rules_ is
    // cleared. The auto-trash flag is off for the first rule, on for the second, and keeps
    // alternating.
    WatchFolderRule add_rule(const fs::path& folder, std::optional<std::string> default_project = std::nullopt) {
        rules_.push_back(WatchFolderRule{"wf_" + std::to_string(rules_.size()), folder.string(), folder.filename().string(),
                                         true, std::move(default_project), rules_.size() % 2 == 1, 7});
        save_watch_folders(config_, rules_);
        return rules_.back();
    }

    // Returns a copy taken under the shell's lock, because the poller adds events from another
    // thread.
    std::vector<std::pair<std::string, codec::json>> recorded() {
        std::lock_guard lock(shell_.mu);
        return shell_.events;
    }

    // Kept beside the watched folder, not inside it, so saved rules do not turn up as incoming
    // files.
    fs::path config_ = tmp_ / "config";
    fs::path drop_ = tmp_ / "drop";
    std::vector<WatchFolderRule> rules_;
    SharedState state_{SharedCoreState{}};
    testing::RecordingShell shell_;
};

TEST_F(WatchPassTest, RecordingPassAnnouncesNothingAndTheNewFileIsAnnouncedOnceSettled) {
    write_file(drop_ / "before.png", "x");
    const WatchFolderRule rule = add_rule(drop_);
    WatchFolderPass pass(config_, state_, shell_);
    EXPECT_TRUE(pass.run().empty());
    EXPECT_TRUE(recorded().empty());

    write_file(drop_ / "Summer Campaign 01.png", "png bytes");
    EXPECT_TRUE(pass.run().empty());  // seen once: it may still be being written
    EXPECT_TRUE(recorded().empty());
    const auto events = pass.run();
    ASSERT_EQ(events.size(), 1u);
    const auto sent = recorded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "vault://watch-folder-incoming");
    const codec::json& payload = sent[0].second;
    EXPECT_EQ(payload["folder_id"], rule.id);
    EXPECT_EQ(payload["folder_label"], "drop");
    EXPECT_EQ(payload["folder_path"], drop_.string());
    EXPECT_TRUE(payload["default_project_id"].is_null());
    // No vault is open: no project to predict.
    EXPECT_TRUE(payload["predicted_project_id"].is_null());
    EXPECT_TRUE(payload["predicted_project_name"].is_null());
    EXPECT_EQ(payload["auto_trash_source"], false);
    // Only a time in milliseconds is this large; the same moment in seconds would be about a
    // thousand times smaller.
    EXPECT_GT(payload["detected_at"].get<std::int64_t>(), 1'700'000'000'000);
    // The size is that of "png bytes", nine characters.
    EXPECT_EQ(payload["files"], codec::json::parse(R"([{"path":")" + (drop_ / "Summer Campaign 01.png").string() +
                                                   R"(","name":"Summer Campaign 01.png","ext":"png","size":9,"media_type":"image"}])"));
    // An announced file belongs to the baseline and is not sent again.
    EXPECT_TRUE(pass.run().empty());
}

TEST_F(WatchPassTest, PredictsTheOpenVaultsProjectByName) {
    (void)vault::ensure_vault_initialized(vault_);
    {
        SQLite::Database db = open_db();
        // All three names occur in "Summer Campaign 01.png", but neither the lower sort order of S
        // nor the shorter Campaign wins. The spaces around the summer project's name do not hinder
        // the match, and the event reports the name with them.
        db.exec("INSERT INTO projects (id, name, sort_order, created_at) VALUES "
                "('prj_one', 'S', 0, 1), ('prj_summer', '  Summer Campaign ', 1, 2), ('prj_other', 'Campaign', 2, 3)");
    }
    // Prediction reads the vault root from the shared state; without it both predicted members
    // stay null.
    state_.write([&](SharedCoreState& s) { s.vault_root = vault_; });
    add_rule(drop_);
    const fs::path other = tmp_ / "other";
    fs::create_directories(other);
    // No project row has this id. As the second rule it also gets the auto-trash flag.
    add_rule(other, "prj_missing");
    WatchFolderPass pass(config_, state_, shell_);
    (void)pass.run();
    write_file(drop_ / "Summer Campaign 01.png", "x");
    write_file(drop_ / "x.png", "x");
    write_file(other / "Summer Campaign 02.png", "x");
    EXPECT_TRUE(pass.run().empty());
    // Both folders announce in one pass: one event each, both sent.
    const auto events = pass.run();
    EXPECT_EQ(recorded().size(), 2u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].predicted_project_id, "prj_summer");
    EXPECT_EQ(events[0].predicted_project_name, "  Summer Campaign ");
    EXPECT_EQ(events[0].files.size(), 2u);
    // A default project wins, named or not.
    EXPECT_EQ(events[1].predicted_project_id, "prj_missing");
    // The default id is passed on as it stands, without a name, as there is no row to take one
    // from.
    EXPECT_FALSE(events[1].predicted_project_name);
    EXPECT_EQ(events[1].default_project_id, "prj_missing");
    EXPECT_TRUE(events[1].auto_trash_source);
}

TEST_F(WatchPassTest, BaselinesFollowTheRules) {
    const fs::path other = tmp_ / "other";
    fs::create_directories(other);
    add_rule(drop_);
    add_rule(drop_);  // the same folder twice shares one baseline
    add_rule(other);
    WatchFolderPass pass(config_, state_, shell_);
    (void)pass.run();
    write_file(drop_ / "a.png", "x");
    (void)pass.run();
    auto events = pass.run();
    // Two rules watch this folder, but the file is announced once, under the first of them.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].folder_id, "wf_0");

    // A rule removed while others remain: its baseline goes, and adding it back starts afresh.
    rules_.erase(rules_.begin(), rules_.begin() + 2);
    // Changes made directly to rules_ reach the pass only when saved; add_rule does this itself.
    save_watch_folders(config_, rules_);
    (void)pass.run();
    EXPECT_FALSE(pass.baseline().contains(drop_.string()));
    // Written while the folder has no baseline, so nothing marks it as new when watching resumes.
    write_file(drop_ / "b.png", "x");
    rules_.clear();
    add_rule(other);
    add_rule(drop_);
    EXPECT_TRUE(pass.run().empty());  // the fresh snapshot takes b.png in

    // The last rule removed: passes without rules leave the baseline, so files that arrived
    // in between are announced once the folder is watched again.
    rules_.clear();
    save_watch_folders(config_, rules_);
    (void)pass.run();
    EXPECT_TRUE(pass.baseline().contains(drop_.string()));
    write_file(drop_ / "c.png", "x");
    add_rule(drop_);
    (void)pass.run();
    // The run before this one saw c.png for the first time, so the announcement comes now.
    events = pass.run();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].files.size(), 1u);
    EXPECT_EQ(events[0].files[0].name, "c.png");
}

TEST_F(WatchPassTest, PollerWaitsBeforeEachPassAndStopsWithoutWaitingOut) {
    write_file(drop_ / "before.png", "x");
    add_rule(drop_);
    app::Runtime runtime(1, 1);
    {
        WatchFolderPoller poller(runtime, shell_, state_, config_, 20ms);
        // Both waits share this limit, so a poller that never runs fails the test instead of
        // hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (poller.passes() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_GT(poller.passes(), 0u);
        EXPECT_TRUE(recorded().empty());  // the first pass only recorded before.png
        // Written only after a pass has finished, since the recording pass would otherwise take it
        // in silently.
        write_file(drop_ / "after.png", "x");
        while (recorded().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        const auto sent = recorded();
        // The poller keeps running at 20 ms, so this also depends on later passes not repeating
        // the event.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].second["files"][0]["name"], "after.png");
    }
    // With the real interval nothing runs at once, and stopping cuts the wait short.
    const auto start = std::chrono::steady_clock::now();
    {
        WatchFolderPoller poller(runtime, shell_, state_, config_);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(poller.passes(), 0u);
    }
    // Covers the 50 ms sleep and the poller's destructor, which has to wake the waiting poller
    // rather than sit out its interval.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace brevonix::watch_folders
