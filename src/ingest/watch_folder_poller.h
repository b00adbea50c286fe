#pragma once
// The background look at the watched folders: every few seconds each enabled rule's folder is
// listed and its new media files are announced to every window as
// "vault://watch-folder-incoming" (a WatchFolderIncomingEvent), with a project to file them
// under. Nothing is imported here; the interface offers the files and imports what the user
// accepts.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "ingest/watch_folder_scan.h"

namespace brevonix {
class SharedState;
}
namespace brevonix::app {
class EventSink;
class Runtime;
}  // namespace brevonix::app

namespace brevonix::watch_folders {

inline constexpr std::string_view kWatchFolderIncomingEvent = "vault://watch-folder-incoming";
inline constexpr std::chrono::milliseconds kWatchPollInterval{4000};

// One look at every rule, with the baseline of what was seen kept between looks. Belongs to
// one thread at a time.
class WatchFolderPass {
public:
    WatchFolderPass(std::filesystem::path config_dir, SharedState& state, app::EventSink& sink)
        : config_dir_(std::move(config_dir)), state_(state), sink_(sink) {}

    // Re-reads the rules; without any, does nothing else. Otherwise forgets the baselines of
    // paths no rule has any more, reads the open vault's projects (none without a vault or when
    // the index cannot be read), and emits one event per rule with new files, in rule order.
    // Stops between rules once `stop` is set. Returns the events emitted. Never fails.
    std::vector<WatchFolderIncomingEvent> run(const std::atomic<bool>* stop = nullptr);

    const BaselineMap& baseline() const { return baseline_; }

private:
    std::filesystem::path config_dir_;
    SharedState& state_;
    app::EventSink& sink_;
    BaselineMap baseline_;
};

// Runs a WatchFolderPass on a worker of the run time, `interval` after it starts and then
// `interval` after the end of each pass. Destroying it (or stop()) cancels the wait and waits for
// a pass under way to finish; it must go before the run time, the sink and the state do.
class WatchFolderPoller {
public:
    WatchFolderPoller(app::Runtime& runtime, app::EventSink& sink, SharedState& state,
                      std::filesystem::path config_dir, std::chrono::milliseconds interval = kWatchPollInterval);
    ~WatchFolderPoller();
    WatchFolderPoller(const WatchFolderPoller&) = delete;
    WatchFolderPoller& operator=(const WatchFolderPoller&) = delete;

    void stop();
    // Passes finished so far.
    std::size_t passes() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace brevonix::watch_folders
