/*
 * Watches the folders of plug-ins under development and sends a reload event when something in
 * them changes. Synchronising the list of folders builds one Watch, which registers the folder
 * trees with inotify and then starts a thread. That thread waits for changes, adds folders that
 * appear later, finds the plug-in a path belongs to and emits the event at a limited rate. A
 * changed list replaces the whole Watch; destroying it wakes and joins the thread.
 */
#include "plugins/dev_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "common/json_codec.h"
#include "common/text.h"
#include "core/core_services.h"
#include "plugins/manifest.h"
#include "plugins/package_pack.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

// Every kind of change; IN_ACCESS, IN_OPEN and IN_CLOSE_NOWRITE (reading) are left out.
constexpr std::uint32_t kDevChangeMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// Compares whole path components, not characters: "/p/dev" contains "/p/dev/a.js" but not
// "/p/dev2/a.js", which a plain string prefix test would accept.
bool is_component_prefix(const fs::path& folder, const fs::path& path) {
    const fs::path a = folder.lexically_normal();
    const fs::path b = path.lexically_normal();
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib) {
        if (ia->empty()) continue;  // the trailing "" of "dir/"
        if (ib == b.end() || *ia != *ib) return false;
    }
    return true;
}

}  // namespace

// Order of use: construct, check ok(), add the trees, then start(). The folder map has no lock, so
// after start() the thread alone may touch it.
struct DevPluginWatcher::Watch {
    app::EventSink& sink;
    Clock clock;
    std::vector<std::pair<fs::path, std::string>> pairs;  // (folder, plug-in id)
    std::mutex last_mu;
    std::chrono::steady_clock::time_point last_reload;
    int inotify_fd = -1;
    int stop_fd = -1;
    std::unordered_map<int, fs::path> folders;  // watch descriptor → folder; the thread's once started
    std::thread thread;

    Watch(app::EventSink& s, Clock c, std::vector<std::pair<fs::path, std::string>> p)
        : sink(s), clock(std::move(c)), pairs(std::move(p)) {
        last_reload = clock() - std::chrono::seconds(5);  // the first change is reported at once
        inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    ~Watch() {
        if (thread.joinable()) {
            // The thread sleeps in poll without a timeout, so it needs this write to wake. Joining
            // before the descriptors are closed keeps it from polling numbers that are no longer
            // its own.
            const std::uint64_t one = 1;
            (void)!::write(stop_fd, &one, sizeof one);
            thread.join();
        }
        if (inotify_fd >= 0) ::close(inotify_fd);
        if (stop_fd >= 0) ::close(stop_fd);
    }

    bool ok() const { return inotify_fd >= 0 && stop_fd >= 0; }

    bool add_folder(const fs::path& folder) {
        const int wd = ::inotify_add_watch(inotify_fd, folder.c_str(), kDevChangeMask | IN_ONLYDIR);
        if (wd < 0) return false;
        // The kernel returns the same descriptor for a folder already watched, so adding it again
        // replaces the entry instead of doubling it.
        folders[wd] = folder;
        return true;
    }

    // The folder and every folder below it, without following links out of the tree. Folders
    // that packing leaves out are not watched either: a package's `node_modules` alone can
    // hold more folders than the user's inotify allowance, and nothing in it is shipped.
    bool add_tree(const fs::path& root) {
        if (!add_folder(root)) return false;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            if (it->symlink_status(e2).type() != fs::file_type::directory) continue;
            if (left_out_of_pack(text::from_utf8_lossy(it->path().filename().string()))) {
                // A bare `continue` would skip the folder itself but still descend into it.
                it.disable_recursion_pending();
                continue;
            }
            // The result is ignored on purpose of keeping the rest: one subfolder that cannot be
            // watched does not drop the tree. Failure at the root alone returns false.
            add_folder(it->path());
        }
        return true;
    }

    void start() {
        thread = std::thread([this] { run(); });
    }

    void run() {
        // Records are read in place, hence the alignment. The longest takes 272 bytes, a 16-byte
        // header and a name of up to 256 with its terminator, so at least 60 fit in one read.
        alignas(inotify_event) std::array<char, 16384> buffer{};
        for (;;) {
            pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            const ssize_t n = ::read(inotify_fd, buffer.data(), buffer.size());
            // The descriptor does not block, so a read that finds nothing returns here and the
            // loop goes back to waiting.
            if (n <= 0) continue;
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                handle(*ev);
            }
        }
    }

    void handle(const inotify_event& ev) {
        // The kernel sends this once a watch is gone, for example after its folder was deleted.
        // The entry is dropped because the descriptor no longer stands for that folder.
        if (ev.mask & IN_IGNORED) {
            folders.erase(ev.wd);
            return;
        }
        fs::path path;
        // A descriptor not in the map, such as the -1 of a queue overflow, leaves the path empty;
        // the event then goes out under "dev".
        if (auto it = folders.find(ev.wd); it != folders.end()) {
            path = it->second;
            if (ev.len > 0 && ev.name[0] != '\0') path /= ev.name;
        }
        // inotify does not watch subfolders by itself, so a folder created or moved in must be
        // added here or later changes inside it would go unseen.
        if ((ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO)) && !path.empty() &&
            !left_out_of_pack(text::from_utf8_lossy(path.filename().string())))
            add_tree(path);
        emit_reload(path);
    }

    void emit_reload(const fs::path& path) {
        {
            // A change within the interval after the last reported one is dropped, not queued. The
            // lock ends with this block, so the sink is not called while it is held.
            std::lock_guard lock(last_mu);
            const auto now = clock();
            if (now - last_reload < kDevReloadInterval) return;
            last_reload = now;
        }
        std::string plugin_id = "dev";
        if (!path.empty()) {
            // With nested folders, the first match in the order of the links gives the id.
            for (const auto& [folder, id] : pairs) {
                if (is_component_prefix(folder, path)) {
                    plugin_id = id;
                    break;
                }
            }
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        codec::json payload = {{"path", text::from_utf8_lossy(path.string())},
                               {"plugin_id", plugin_id},
                               {"timestamp_ms", static_cast<std::int64_t>(ms)}};
        // An exception leaving the thread's function would end the whole program.
        try {
            sink.emit(kDevReloadedEvent, payload);
        } catch (const std::exception&) {
            // The page may be gone; the next change tries again.
        }
    }
};

DevPluginWatcher::DevPluginWatcher(app::EventSink& sink, Clock clock)
    : sink_(sink), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

// Defined below Watch, because a unique_ptr can delete only a complete type.
DevPluginWatcher::~DevPluginWatcher() = default;

void DevPluginWatcher::sync_dev_dirs(const std::vector<std::string>& dev_links) {
    std::vector<fs::path> candidates;
    for (const auto& link : dev_links) {
        std::error_code ec;
        if (fs::is_directory(link, ec)) candidates.emplace_back(link);
    }
    std::lock_guard lock(mu_);
    // watched_dirs_ lists the folders whose watch succeeded, so if one failed the lists differ and
    // the next call tries again.
    if (watch_ && candidates == watched_dirs_) return;
    // Joins the old thread while mu_ is held; a sink that called back into this object from that
    // thread would deadlock.
    watch_.reset();
    watched_dirs_.clear();
    if (candidates.empty()) return;

    std::vector<std::pair<fs::path, std::string>> pairs;
    for (const auto& dir : candidates) {
        try {
            pairs.emplace_back(dir, load_manifest_from_dir(dir).manifest.id);
        } catch (const std::exception&) {
            // Watched all the same; its changes are announced under "dev".
        }
    }
    auto watch = std::make_unique<Watch>(sink_, clock_, std::move(pairs));
    if (!watch->ok()) return;
    for (const auto& dir : candidates)
        if (watch->add_tree(dir)) watched_dirs_.push_back(dir);
    watch->start();
    watch_ = std::move(watch);
}

std::vector<fs::path> DevPluginWatcher::watched_dirs() const {
    std::lock_guard lock(mu_);
    return watched_dirs_;
}

bool DevPluginWatcher::running() const {
    std::lock_guard lock(mu_);
    return watch_ != nullptr;
}

}  // namespace brevonix::plugins
