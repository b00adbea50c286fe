/*
 * Keeps file contents in a map by path, beside a list that orders the paths by last use.
 * `remember` fills it and `fresh` answers from it after comparing a new stat with the kept one.
 * The map, the list and the byte count describe the same entries, so they change together under
 * one mutex.
 */
#include "rpc/small_files.h"

#include <list>
#include <mutex>
#include <unordered_map>

namespace brevonix::rpc {

namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Changed at least a second before `now`: later writes move its times past what was kept.
bool settled(const struct stat& st, const struct timespec& now) {
    // Whole seconds are compared: a file changed at 100.9 is refused throughout second 101 and
    // accepted from 102.0.
    const auto latest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    return latest + 1 < now.tv_sec;
}

}  // namespace

// Access time is left out, so merely reading a file does not make its entry stale.
bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

struct SmallFileCache::Impl {
    using Order = std::list<std::string>;  // least recently used first
    struct Entry {
        SmallFile file;
        // Stays valid while other nodes come and go, as std::list iterators do.
        Order::iterator position;
    };
    mutable std::mutex mu;
    std::unordered_map<std::string, Entry> entries;
    Order order;
    std::size_t used = 0;
    std::size_t budget;

    // The caller holds `mu` and passes a valid iterator. The map entry goes last because the first
    // two steps read from it.
    void erase(std::unordered_map<std::string, Entry>::iterator it) {
        used -= it->second.file.bytes->size();
        order.erase(it->second.position);
        entries.erase(it);
    }
};

SmallFileCache::SmallFileCache(std::size_t budget) : impl_(std::make_unique<Impl>()) { impl_->budget = budget; }

SmallFileCache::~SmallFileCache() = default;

SmallFileCache& SmallFileCache::shared() {
    // Never destroyed: a request thread may still ask while the process exits.
    static auto* cache = new SmallFileCache();
    return *cache;
}

std::optional<SmallFile> SmallFileCache::fresh(const std::filesystem::path& path) {
    std::optional<SmallFile> kept;
    {
        std::lock_guard lock(impl_->mu);
        auto it = impl_->entries.find(path.native());
        if (it == impl_->entries.end()) return std::nullopt;
        impl_->order.splice(impl_->order.end(), impl_->order, it->second.position);
        // Copies the shared pointer, so the bytes outlive an eviction during the stat.
        kept = it->second.file;
    }
    // The stat runs outside the lock.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && same_file_state(now, kept->st)) return kept;
    std::lock_guard lock(impl_->mu);
    auto it = impl_->entries.find(path.native());
    // The entry may have been replaced while unlocked; comparing pointers drops only the one found
    // stale.
    if (it != impl_->entries.end() && it->second.file.bytes == kept->bytes) impl_->erase(it);
    return std::nullopt;
}

void SmallFileCache::remember(const std::filesystem::path& path, const struct stat& st,
                              std::shared_ptr<const std::string> bytes, const struct timespec& now) {
    // A length that differs from the stat means the bytes are not the whole file described.
    // Exactly 65536 bytes still qualifies.
    if (!bytes || bytes->size() > kSmallFileBytes || bytes->size() != static_cast<std::size_t>(st.st_size) ||
        !S_ISREG(st.st_mode) || !settled(st, now))
        return;
    std::lock_guard lock(impl_->mu);
    // Emplace would not overwrite an existing key, and the old size must leave `used` first.
    if (auto it = impl_->entries.find(path.native()); it != impl_->entries.end()) impl_->erase(it);
    impl_->order.push_back(path.native());
    // Counted before the pointer is moved away below. With the default budget, 512 files of 64 KiB
    // fit exactly; a 513th pushes out the least recently used.
    impl_->used += bytes->size();
    impl_->entries.emplace(path.native(), Impl::Entry{{std::move(bytes), st}, std::prev(impl_->order.end())});
    while (impl_->used > impl_->budget && !impl_->order.empty()) impl_->erase(impl_->entries.find(impl_->order.front()));
}

void SmallFileCache::clear() {
    std::lock_guard lock(impl_->mu);
    impl_->entries.clear();
    impl_->order.clear();
    impl_->used = 0;
}

std::size_t SmallFileCache::used_bytes() const {
    std::lock_guard lock(impl_->mu);
    return impl_->used;
}

}  // namespace brevonix::rpc
