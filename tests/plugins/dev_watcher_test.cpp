// The developer folder watcher on real inotify with a clock the test steps: one event per
// burst, none for reads, folders made later are seen, and which plug-in an event names.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "plugin_fixture.h"
#include "plugins/dev_watcher.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace brevonix::plugins {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DevWatcherTest : public ::testing::Test {
protected:
    // The plug-in is written before watching starts, so making its folder and manifest is not
    // itself a change the tests have to count.
    DevWatcherTest() {
        dev_ = testing::write_plugin(tmp_ / "dev", testing::window_manifest("dev.one", "One"));
        watcher_.sync_dev_dirs({dev_.string()});
    }

    // Time stands still unless a test sets the offset, so the real waits in settle() never use up
    // the watcher's 300 ms window. The offset is atomic because the clock may be read on another
    // thread while a test sets it.
    std::chrono::steady_clock::time_point now() const { return start_ + std::chrono::milliseconds(offset_ms_.load()); }
    // Copies the payloads under the shell's lock, so events arriving later do not alter what a
    // test is looking at.
    std::vector<codec::json> reloads() {
        std::lock_guard lock(shell_.mu);
        std::vector<codec::json> out;
        for (const auto& [name, payload] : shell_.events)
            if (name == kDevReloadedEvent) out.push_back(payload);
        return out;
    }
    // Waits until `count` events arrived (or a second passed), then a little longer to catch
    // any that should not come.
    std::vector<codec::json> settle(std::size_t count) {
        // The count is the total since the test began, not the number of new events. Asking for
        // one more than expected makes the loop run its full 100 rounds of 10 ms, which is how the
        // tests show that nothing came.
        for (int i = 0; i < 100 && reloads().size() < count; ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        return reloads();
    }
    void save(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

    testing::TempDir tmp_;
    testing::RecordingShell shell_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<long> offset_ms_{0};
    // Declared after the shell, the start time and the offset, which it uses through references
    // and the clock callback. Members are destroyed in reverse order, so the watcher goes before
    // them.
    DevPluginWatcher watcher_{shell_, [this] { return now(); }};
    fs::path dev_;
};

TEST_F(DevWatcherTest, SavesCloserThan300MsGiveOneEventAndLaterOnesAnother) {
    save(dev_ / "index.html", "1");
    auto events = settle(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["plugin_id"], "dev.one");
    EXPECT_EQ(events[0]["path"], (dev_ / "index.html").string());
    // Counted in milliseconds from the Unix epoch this bound lies in 2020, so the event must carry
    // wall-clock time, not a value from the stepped clock.
    EXPECT_GT(events[0]["timestamp_ms"].get<std::int64_t>(), 1'600'000'000'000);

    // 100 ms after the first event, so this save is swallowed and the total stays at 1.
    offset_ms_ = 100;
    save(dev_ / "app.js", "2");
    EXPECT_EQ(settle(2).size(), 1u);
    // 400 ms after the event that went out and 300 ms after the swallowed save, so a second event
    // is due.
    offset_ms_ = 400;
    save(dev_ / "app.js", "3");
    EXPECT_EQ(settle(2).size(), 2u);
}

TEST_F(DevWatcherTest, ReadsAreNoChange) {
    save(dev_ / "page.html", "x");
    (void)settle(1);
    // Moves well past the 300 ms window; otherwise an event wrongly caused by reading could be
    // swallowed and the test would pass for the wrong reason.
    offset_ms_ = 10'000;
    const auto before = reloads().size();
    for (int i = 0; i < 3; ++i) {
        std::ifstream in(dev_ / "page.html");
        std::string s;
        in >> s;
        for (auto& e : fs::directory_iterator(dev_)) (void)e;
    }
    EXPECT_EQ(settle(before + 1).size(), before);
}

TEST_F(DevWatcherTest, FilesInFoldersMadeLaterAreSeen) {
    // Making the folder is the first event. Waiting for it also gives the watcher time to take in
    // src before a file is saved there.
    fs::create_directories(dev_ / "src");
    (void)settle(1);
    offset_ms_ = 1000;
    save(dev_ / "src" / "late.js", "x");
    const auto events = settle(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["path"], (dev_ / "src" / "late.js").string());
    EXPECT_EQ(events[1]["plugin_id"], "dev.one");
}

TEST_F(DevWatcherTest, FoldersThatPackingLeavesOutAreNotWatched) {
    fs::create_directories(dev_ / "node_modules" / "dep" / "lib");
    fs::create_directories(dev_ / ".git" / "refs");
    fs::create_directories(dev_ / "src" / "node_modules");
    // Syncing to nothing and back starts a new watcher over folders that already exist, so the
    // exclusions are tested on the first scan and not only on folders made while watching.
    watcher_.sync_dev_dirs({});
    watcher_.sync_dev_dirs({dev_.string()});
    // The first watcher saw the folders being made.
    const std::size_t base = settle(1).size();

    offset_ms_ = 1000;
    // Covers a deep folder, a hidden one and a node_modules below a watched folder. All three are
    // saved at the same clock time, so even one event would raise the total.
    save(dev_ / "node_modules" / "dep" / "lib" / "i.js", "x");
    save(dev_ / ".git" / "refs" / "HEAD", "x");
    save(dev_ / "src" / "node_modules" / "n.js", "x");
    EXPECT_EQ(settle(base + 1).size(), base);

    // One made later is left out as well, though its making is a change of its parent.
    fs::create_directories(dev_ / "late" / "node_modules");
    ASSERT_EQ(settle(base + 1).size(), base + 1);
    offset_ms_ = 2000;
    save(dev_ / "late" / "node_modules" / "x.js", "x");
    EXPECT_EQ(settle(base + 2).size(), base + 1);
    offset_ms_ = 3000;
    // A save next to an excluded folder still counts, so leaving out src/node_modules does not
    // cost src its watch.
    save(dev_ / "src" / "app.js", "x");
    const auto events = settle(base + 2);
    ASSERT_EQ(events.size(), base + 2);
    EXPECT_EQ(events.back()["path"], (dev_ / "src" / "app.js").string());
}

TEST_F(DevWatcherTest, SyncKeepsOrReplacesTheWatcherAndUnknownFoldersSayDev) {
    EXPECT_EQ(watcher_.watched_dirs(), std::vector<fs::path>{dev_});
    // The manifest is broken JSON, so no id can be read from it and the event falls back to "dev".
    const fs::path other = testing::write_plugin(tmp_ / "other", R"({"broken":)");
    // The missing folder is dropped without an error, and the others keep the order in which they
    // were given.
    watcher_.sync_dev_dirs({dev_.string(), (tmp_ / "gone").string(), other.string()});
    EXPECT_EQ(watcher_.watched_dirs(), (std::vector<fs::path>{dev_, other}));
    save(other / "x.js", "x");
    const auto events = settle(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["plugin_id"], "dev");

    // With no existing folder left there is nothing to watch, so the watcher stops instead of
    // keeping the previous list.
    watcher_.sync_dev_dirs({(tmp_ / "gone").string()});
    EXPECT_FALSE(watcher_.running());
    offset_ms_ = 5000;
    save(dev_ / "after.js", "x");
    // The total is still the one event from the other folder; the clock was moved on so that the
    // 300 ms window cannot explain the silence.
    EXPECT_EQ(settle(2).size(), 1u);
}

}  // namespace
}  // namespace brevonix::plugins
