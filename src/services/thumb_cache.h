#pragma once
// The process-wide memory cache of gallery thumbnails: bytes by opaque key, bounded by a byte
// budget and emptied least recently used first.
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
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

    // A copy of the bytes; the entry becomes the most recently used. Counts a hit or a miss.
    std::optional<std::string> get(const std::string& key);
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
    std::uint64_t hits() const { return hits_; }
    std::uint64_t misses() const { return misses_; }
    std::uint64_t evictions() const { return evictions_; }

private:
    using Order = std::list<std::string>;  // least recently used first
    struct Entry {
        std::string bytes;
        Order::iterator position;
    };
    std::unordered_map<std::string, Entry> entries_;
    Order order_;
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    std::uint64_t evictions_ = 0;

    void erase(std::unordered_map<std::string, Entry>::iterator it);
};

struct GlobalThumbCache {
    std::mutex mu;
    LruThumbCache cache;
};

// Created empty with the default budget on first use.
GlobalThumbCache& global_thumb_cache();

// The key under which the media route caches an asset's thumbnail: the vault's path (invalid
// UTF-8 replaced), ":" and the asset id.
std::string thumb_cache_key(const std::filesystem::path& vault_root, std::string_view asset_id);

}  // namespace brevonix::perf_cache
