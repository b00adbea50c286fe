#include "rpc/file_change_signal.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/unique_fd.h"

namespace brevonix::rpc {

namespace {

constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct FileChangeSignal::State {
    UniqueFd fd;
    // Held while events are taken in and counted, so that a reader who finds the queue empty
    // never reads the counter before another has counted the event it took. A signal is
    // meant for one thread (of_this_thread), so this lock is not waited on in practice.
    std::mutex mu;
    std::uint64_t changes = 0;
    struct Folder {
        std::filesystem::path path;
        std::vector<std::string> prefixes;
    };
    std::unordered_map<int, Folder> folders;  // by watch descriptor

    bool counts(const inotify_event& e) const {
        if (e.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) return true;
        const auto it = folders.find(e.wd);
        if (it == folders.end()) return false;  // a folder no longer watched
        if (e.len == 0) return true;
        const std::string_view name(e.name, ::strnlen(e.name, e.len));
        for (const auto& prefix : it->second.prefixes)
            if (name.starts_with(prefix)) return true;
        return false;
    }

    // Under `mu`: every queued event, counted; a folder whose watch ended is forgotten, so the
    // next watch() of it starts a new one.
    void take_in() {
        alignas(inotify_event) char buf[16384];
        while (true) {
            const ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // EAGAIN: the queue is empty
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (counts(*e)) ++changes;
                if (e->mask & IN_IGNORED) folders.erase(e->wd);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
};

FileChangeSignal::FileChangeSignal() : state_(new State) {
    state_->fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
}

FileChangeSignal::~FileChangeSignal() { delete state_; }

FileChangeSignal& FileChangeSignal::of_this_thread() {
    thread_local FileChangeSignal signal;
    return signal;
}

bool FileChangeSignal::watch(const std::filesystem::path& folder, const std::string& name_prefix) {
    if (!state_->fd) return false;
    std::lock_guard lock(state_->mu);
    state_->take_in();  // a watch that ended is forgotten before it is looked for
    const int wd = ::inotify_add_watch(state_->fd.get(), folder.c_str(), kEvents | IN_ONLYDIR | IN_MASK_ADD);
    if (wd < 0) return false;
    auto& entry = state_->folders[wd];
    if (entry.path != folder) {
        // A new watch, or the descriptor of one that ended and was given out again.
        entry.path = folder;
        entry.prefixes.clear();
    }
    for (const auto& p : entry.prefixes)
        if (p == name_prefix) return true;
    entry.prefixes.push_back(name_prefix);
    return true;
}

std::optional<std::uint64_t> FileChangeSignal::count() {
    if (!state_->fd) return std::nullopt;
    std::lock_guard lock(state_->mu);
    state_->take_in();
    return state_->changes;
}

}  // namespace brevonix::rpc
