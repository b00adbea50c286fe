#include "services/editor_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace brevonix::editors {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

SaveKind save_kind_of(const fs::path& file) {
    const std::string name = file.filename().string();
    if (!text::is_valid_utf8(name) || name.starts_with(".") || name.starts_with("~$") || name.ends_with(".tmp"))
        return SaveKind::None;
    std::string ext = file.extension().string();
    if (ext.empty()) return SaveKind::None;
    ext = text::to_lower(ext.substr(1));
    if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp") return SaveKind::Flat;
    if (ext == "psd" || ext == "psb") return SaveKind::Layered;
    return SaveKind::None;
}

std::map<fs::path, std::string> hash_folder_files(const fs::path& folder) {
    std::map<fs::path, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        try {
            out[it->path()] = media::compute_file_sha256_hex(it->path());
        } catch (const std::exception&) {
        }
    }
    return out;
}

// An inotify watch of one folder (close-write, create and moved-to: editors save by writing
// in place or by renaming a temporary file over the old one), with its own thread.
class EditorFolderWatcher {
public:
    using OnPath = std::function<void(const fs::path&)>;

    explicit EditorFolderWatcher(const fs::path& folder) : folder_(folder) {
        inotify_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!inotify_ || !wake_) throw AppError("Failed to initialize FSEvents watcher: " + os_error_text(errno));
        if (::inotify_add_watch(inotify_.get(), folder.c_str(), IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0)
            throw AppError("Failed to watch working folder: " + os_error_text(errno));
    }
    ~EditorFolderWatcher() { stop(); }

    void start(OnPath on_path) { thread_ = std::thread([this, on_path = std::move(on_path)] { run(on_path); }); }

    void stop() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        else if (thread_.joinable()) thread_.detach();
    }

    // Sleeps unless the watcher stops first; false when it did.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mu_);
        return !cv_.wait_for(lock, d, [this] { return stopping_; });
    }
    bool stopping() {
        std::lock_guard lock(mu_);
        return stopping_;
    }

private:
    void run(const OnPath& on_path) {
        alignas(inotify_event) char buf[16 * 1024];
        while (!stopping()) {
            pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const ssize_t n = ::read(inotify_.get(), buf, sizeof buf);
            if (n <= 0) continue;
            std::vector<fs::path> paths;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & IN_IGNORED) return;  // the folder itself is gone
                if (ev->len == 0 || (ev->mask & IN_ISDIR)) continue;
                paths.push_back(folder_ / ev->name);
            }
            for (const auto& p : paths) {
                if (stopping()) return;
                on_path(p);
            }
        }
    }

    fs::path folder_;
    UniqueFd inotify_;
    UniqueFd wake_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
};

struct EditorSession {
    std::uint64_t generation = 0;
    std::string asset_id;
    std::map<fs::path, std::string> file_hashes;
    Clock::time_point last_import_at;
    std::unique_ptr<EditorFolderWatcher> watcher;
};

namespace {

struct Reading {
    std::uintmax_t size;
    std::int64_t mtime_ns;
    bool operator==(const Reading&) const = default;
};

std::optional<Reading> good_reading(const fs::path& file, std::uintmax_t min_bytes) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) < min_bytes)
        return std::nullopt;
    return Reading{static_cast<std::uintmax_t>(st.st_size),
                   std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Waits until two readings `interval` apart agree. At the deadline a file that has kept
// changing goes on as it is then; one that never became a good reading (since the last bad
// one) is skipped.
bool wait_until_settled(EditorFolderWatcher& watcher, const fs::path& file, const EditorWatchTiming& t) {
    const auto deadline = Clock::now() + t.settle_deadline;
    std::optional<Reading> previous;
    while (true) {
        if (Clock::now() >= deadline) return previous.has_value();
        if (!watcher.pause(t.settle_interval)) return false;
        auto reading = good_reading(file, t.min_bytes);
        if (reading && previous && *reading == *previous) return true;
        previous = reading;
    }
}

}  // namespace

struct EditorWatchRegistry::Sessions {
    mutable std::mutex mu;
    std::map<fs::path, EditorSession> by_folder;
    std::uint64_t next_generation = 1;
};

namespace {

void handle_path(const std::weak_ptr<EditorWatchRegistry::Sessions>& weak, const fs::path& folder,
                 std::uint64_t generation, EditorFolderWatcher& watcher, const EditorWatchTiming& timing,
                 const ImportEditorSave& import, const fs::path& file) {
    const SaveKind kind = save_kind_of(file);
    if (kind == SaveKind::None) return;
    if (!wait_until_settled(watcher, file, timing)) return;
    std::string hash;
    try {
        hash = media::compute_file_sha256_hex(file);
    } catch (const std::exception&) {
        return;
    }
    auto sessions = weak.lock();
    if (!sessions) return;
    EditorSave save{file, kind == SaveKind::Layered, {}};
    {
        std::lock_guard lock(sessions->mu);
        auto it = sessions->by_folder.find(folder);
        if (it == sessions->by_folder.end() || it->second.generation != generation) return;
        EditorSession& s = it->second;
        if (auto h = s.file_hashes.find(file); h != s.file_hashes.end() && h->second == hash) return;
        const auto now = Clock::now();
        // The hash stays unrecorded, so the same content is judged again on its next event.
        if (now - s.last_import_at < timing.min_import_gap) return;
        s.file_hashes[file] = hash;
        s.last_import_at = now;
        save.parent_asset_id = s.asset_id;
    }
    std::optional<std::string> new_id;
    try {
        new_id = import(save);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevonix: an edited file was not taken back: %s\n", e.what());
    }
    if (!new_id) return;
    std::lock_guard lock(sessions->mu);
    auto it = sessions->by_folder.find(folder);
    if (it != sessions->by_folder.end() && it->second.generation == generation) it->second.asset_id = *new_id;
}

}  // namespace

EditorWatchRegistry::EditorWatchRegistry() : sessions_(std::make_shared<Sessions>()) {}

EditorWatchRegistry::~EditorWatchRegistry() { clear_all(); }

void EditorWatchRegistry::watch(const fs::path& folder, std::string asset_id,
                                std::map<fs::path, std::string> known_hashes, ImportEditorSave import,
                                EditorWatchTiming timing) {
    EditorSession session;
    session.asset_id = std::move(asset_id);
    session.file_hashes = std::move(known_hashes);
    session.last_import_at = Clock::now();
    session.watcher = std::make_unique<EditorFolderWatcher>(folder);
    EditorFolderWatcher& watcher = *session.watcher;
    {
        std::lock_guard lock(sessions_->mu);
        session.generation = sessions_->next_generation++;
    }
    // Started before the session is stored, so nothing can end the watcher in between; a
    // save it sees before then finds no session yet and is left alone.
    std::weak_ptr<Sessions> weak = sessions_;
    watcher.start([weak, folder, generation = session.generation, &watcher, timing,
                   import = std::move(import)](const fs::path& file) {
        handle_path(weak, folder, generation, watcher, timing, import, file);
    });

    std::optional<EditorSession> replaced;
    {
        std::lock_guard lock(sessions_->mu);
        auto [it, inserted] = sessions_->by_folder.try_emplace(folder);
        if (!inserted) replaced = std::move(it->second);
        it->second = std::move(session);
    }
    // Stopped outside the lock: its thread may be waiting for it.
    replaced.reset();
}

void EditorWatchRegistry::clear_all() {
    std::map<fs::path, EditorSession> ended;
    {
        std::lock_guard lock(sessions_->mu);
        ended.swap(sessions_->by_folder);
    }
    ended.clear();
}

std::optional<std::string> EditorWatchRegistry::session_asset(const fs::path& folder) const {
    std::lock_guard lock(sessions_->mu);
    auto it = sessions_->by_folder.find(folder);
    if (it == sessions_->by_folder.end()) return std::nullopt;
    return it->second.asset_id;
}

std::size_t EditorWatchRegistry::session_count() const {
    std::lock_guard lock(sessions_->mu);
    return sessions_->by_folder.size();
}

EditorWatchRegistry& global_editor_watches() {
    static EditorWatchRegistry registry;
    return registry;
}

void clear_all_editor_watches() noexcept { global_editor_watches().clear_all(); }

}  // namespace brevonix::editors
