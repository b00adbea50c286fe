#pragma once
// The watcher over linked developer plug-in folders: one inotify instance watching every
// folder of every linked tree (folders made later are watched as they appear). A change tells
// the interface with "vault://plugin-dev-reloaded", at most once per 300 ms across all linked
// folders; reading or opening files is no change.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevonix::app {
class EventSink;
}

namespace brevonix::plugins {

inline constexpr std::string_view kDevReloadedEvent = "vault://plugin-dev-reloaded";
inline constexpr std::chrono::milliseconds kDevReloadInterval{300};

class DevPluginWatcher {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Events go to `sink` from the watcher's own thread. `clock` (the steady clock when empty)
    // decides the 300 ms spacing, so tests can step it.
    explicit DevPluginWatcher(app::EventSink& sink, Clock clock = {});
    ~DevPluginWatcher();
    DevPluginWatcher(const DevPluginWatcher&) = delete;
    DevPluginWatcher& operator=(const DevPluginWatcher&) = delete;

    // Watches the links that name existing folders, in order. The same folders as now keep the
    // running watcher; any other list replaces it as a whole (none: nothing is watched). The
    // plug-in id of each folder is read from its manifest now; a folder without a valid one is
    // still watched and its changes carry the id "dev". Never fails.
    void sync_dev_dirs(const std::vector<std::string>& dev_links);

    std::vector<std::filesystem::path> watched_dirs() const;
    bool running() const;

    struct Watch;

private:
    app::EventSink& sink_;
    Clock clock_;
    mutable std::mutex mu_;
    std::vector<std::filesystem::path> watched_dirs_;
    std::unique_ptr<Watch> watch_;
};

}  // namespace brevonix::plugins
