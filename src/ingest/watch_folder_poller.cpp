#include "ingest/watch_folder_poller.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "common/ids.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/catalogue.h"
#include "db/open.h"

namespace brevonix::watch_folders {

namespace fs = std::filesystem;

namespace {

// The open vault's projects in list order; none without a vault or when its index cannot be
// read (predictions are then left empty, the announcements still go out).
std::vector<models::ProjectRecord> current_projects(SharedState& state) {
    const std::optional<fs::path> vault = state.read([](const SharedCoreState& s) { return s.vault_root; });
    if (!vault) return {};
    try {
        db::PooledDb db = db::lease_vault_db(*vault);
        return db::list_projects_uncounted(*db);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::vector<WatchFolderIncomingEvent> WatchFolderPass::run(const std::atomic<bool>* stop) {
    std::vector<WatchFolderIncomingEvent> emitted;
    const std::vector<WatchFolderRule> rules = load_watch_folders(config_dir_);
    if (rules.empty()) return emitted;
    std::erase_if(baseline_, [&](const auto& entry) {
        return std::none_of(rules.begin(), rules.end(), [&](const WatchFolderRule& r) { return r.path == entry.first; });
    });
    const std::vector<models::ProjectRecord> projects = current_projects(state_);
    // A folder two rules name is looked at once a pass, for the first of them: a second look
    // in the same pass would take a file the first just saw as having stopped changing.
    std::unordered_set<std::string> looked_at;
    for (const WatchFolderRule& rule : rules) {
        if (stop && stop->load()) break;
        if (rule.enabled && !looked_at.insert(rule.path).second) continue;
        std::vector<WatchFolderIncomingFile> files = poll_watch_folder_new_files(rule, baseline_);
        if (files.empty()) continue;
        const ProjectPrediction predicted = predict_project(rule, files, projects);
        WatchFolderIncomingEvent event;
        event.folder_id = rule.id;
        event.folder_label = rule.label;
        event.folder_path = rule.path;
        event.default_project_id = rule.default_project_id;
        event.predicted_project_id = predicted.id;
        event.predicted_project_name = predicted.name;
        event.auto_trash_source = rule.auto_trash_source;
        event.files = std::move(files);
        event.detected_at = vault::now_ms();
        try {
            sink_.emit(kWatchFolderIncomingEvent, codec::to_value(event));
        } catch (const std::exception&) {
            // A window that cannot take the event misses this one announcement.
        }
        emitted.push_back(std::move(event));
    }
    return emitted;
}

struct WatchFolderPoller::Impl : std::enable_shared_from_this<Impl> {
    Impl(app::Runtime& runtime, app::EventSink& sink, SharedState& state, fs::path config_dir,
         std::chrono::milliseconds interval)
        : timer(runtime.io()), interval(interval), pass(std::move(config_dir), state, sink) {}

    // Waits `interval`, unless stopping. The wait and its cancel are made under the mutex: the
    // timer is not safe to use from two threads at once.
    void arm() {
        std::lock_guard lock(mu);
        if (stopping) {
            armed = false;
            changed.notify_all();
            return;
        }
        armed = true;
        timer.expires_after(interval);
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) { self->fire(ec); });
    }

    void fire(const boost::system::error_code& ec) {
        if (!ec && !stop_flag.load()) {
            try {
                pass.run(&stop_flag);
            } catch (const std::exception&) {
                // Out of memory or the like: the next pass tries again.
            }
            {
                std::lock_guard lock(mu);
                ++finished;
            }
        }
        arm();
    }

    void stop() {
        std::unique_lock lock(mu);
        stopping = true;
        stop_flag.store(true);
        timer.cancel();
        changed.wait(lock, [&] { return !armed; });
    }

    boost::asio::steady_timer timer;
    const std::chrono::milliseconds interval;
    WatchFolderPass pass;  // used by the timer's handler only
    std::atomic<bool> stop_flag{false};
    mutable std::mutex mu;
    std::condition_variable changed;
    bool stopping = false;
    bool armed = false;
    std::size_t finished = 0;
};

WatchFolderPoller::WatchFolderPoller(app::Runtime& runtime, app::EventSink& sink, SharedState& state,
                                     fs::path config_dir, std::chrono::milliseconds interval)
    : impl_(std::make_shared<Impl>(runtime, sink, state, std::move(config_dir), interval)) {
    impl_->arm();
}

WatchFolderPoller::~WatchFolderPoller() { stop(); }

void WatchFolderPoller::stop() { impl_->stop(); }

std::size_t WatchFolderPoller::passes() const {
    std::lock_guard lock(impl_->mu);
    return impl_->finished;
}

}  // namespace brevonix::watch_folders
