#pragma once
// The process-wide memory cache of gallery thumbnails: bytes by opaque key, bounded by a byte
// budget and emptied least recently used first.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brevonix::perf_cache {

// Values longer than this are never cached (exactly this long are).
inline constexpr std::size_t kMaxThumbEntryBytes = 8 * 1024 * 1024;
inline constexpr std::uint64_t kDefaultThumbBudget = 512ull * 1024 * 1024;

class LruThumbCache {
public:
    explicit LruThumbCache(std::uint64_t budget_bytes = kDefaultThumbBudget) : budget_(budget_bytes) {}

    // The stored bytes, shared and never changed (so a caller reads them without holding the
    // cache's lock), or null; the entry becomes the most recently used. Counts a hit or a miss.
    // Safe under a shared lock: a hit only stamps the entry with the time of its use, and the
    // order of use is brought up to date when entries are evicted.
    std::shared_ptr<const std::string> get(const std::string& key) const;
    // Stores (or replaces) the entry, then evicts down to the budget.
    void insert(std::string key, std::string bytes);
    // Drops the entry, if there is one.
    void remove(const std::string& key);
    void evict_to_budget();
    void clear();
    void set_budget(std::uint64_t budget_bytes);

    std::uint64_t budget() const { return budget_; }
    std::uint64_t used_bytes() const { return used_; }
    std::size_t entry_count() const { return entries_.size(); }
    std::uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }
    std::uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }
    std::uint64_t evictions() const { return evictions_; }

private:
    // Uses are counted by a clock that moves on with each use. `order_` holds the keys sorted
    // by the time each was placed there; an entry whose last use is later than that is read
    // again since, and is moved to its place when it reaches the front.
    struct Placed {
        std::string key;
        std::uint64_t time;
    };
    using Order = std::list<Placed>;
    struct Entry {
        Entry(std::shared_ptr<const std::string> b, Order::iterator p, std::uint64_t t)
            : bytes(std::move(b)), position(p), last_use(t) {}
        std::shared_ptr<const std::string> bytes;
        Order::iterator position;
        mutable std::atomic<std::uint64_t> last_use;
    };
    std::unordered_map<std::string, Entry> entries_;
    Order order_;
    mutable std::atomic<std::uint64_t> clock_{0};
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    mutable std::atomic<std::uint64_t> hits_{0};
    mutable std::atomic<std::uint64_t> misses_{0};
    std::uint64_t evictions_ = 0;

    void erase(std::unordered_map<std::string, Entry>::iterator it);
};

// Readers of entries take `mu` shared; everything that changes the cache takes it alone.
struct GlobalThumbCache {
    std::shared_mutex mu;
    LruThumbCache cache;
};

// Created empty with the default budget on first use.
GlobalThumbCache& global_thumb_cache();

// Thumbnail files in the process-wide cache. An entry holds the file's path and stamp (device,
// inode, size, modification time) before its bytes; a file replaced, rewritten or removed
// since no longer matches its stamp, and its entry is dropped.
std::string thumb_file_stamp(const struct stat& st);

// Cached thumbnail bytes: a window of an entry that is shared and never changed.
struct ThumbBytes {
    std::shared_ptr<const std::string> entry;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string_view view() const { return std::string_view(*entry).substr(offset, length); }
};
// The bytes cached under `key` while the file they came from is unchanged. The cache's lock is
// held, shared, only to find the entry: the stamp check happens outside it and nothing is copied.
std::optional<ThumbBytes> fresh_thumb(const std::string& key);
void remember_thumb(const std::string& key, const std::filesystem::path& file, const std::string& stamp,
                    const std::string& bytes);
// The key under which the media route caches an asset's thumbnail: the vault's path (invalid
// UTF-8 replaced), ":" and the asset id.
std::string thumb_cache_key(const std::filesystem::path& vault_root, std::string_view asset_id);

}  // namespace brevonix::perf_cache
