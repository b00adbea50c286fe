#include "services/thumb_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include "common/text.h"

namespace brevonix::perf_cache {

std::shared_ptr<const std::string> LruThumbCache::get(const std::string& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        misses_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    hits_.fetch_add(1, std::memory_order_relaxed);
    // An entry used last already needs no new time, so readers of one popular entry write
    // nothing shared but the hit count.
    auto& last = it->second.last_use;
    std::uint64_t seen = last.load(std::memory_order_relaxed);
    if (seen != clock_.load(std::memory_order_relaxed)) {
        const std::uint64_t now = clock_.fetch_add(1, std::memory_order_relaxed) + 1;
        while (seen < now && !last.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    return it->second.bytes;
}

void LruThumbCache::erase(std::unordered_map<std::string, Entry>::iterator it) {
    used_ -= std::min<std::uint64_t>(used_, it->second.bytes->size());
    order_.erase(it->second.position);
    entries_.erase(it);
}

void LruThumbCache::insert(std::string key, std::string bytes) {
    if (bytes.size() > kMaxThumbEntryBytes) return;
    if (auto it = entries_.find(key); it != entries_.end()) erase(it);
    used_ += bytes.size();
    const std::uint64_t now = clock_.fetch_add(1, std::memory_order_relaxed) + 1;
    auto position = order_.insert(order_.end(), Placed{key, now});
    entries_.try_emplace(std::move(key), std::make_shared<const std::string>(std::move(bytes)), position, now);
    evict_to_budget();
}

void LruThumbCache::remove(const std::string& key) {
    if (auto it = entries_.find(key); it != entries_.end()) erase(it);
}

void LruThumbCache::evict_to_budget() {
    while (used_ > budget_ && !order_.empty()) {
        Placed& front = order_.front();
        auto it = entries_.find(front.key);
        const std::uint64_t last = it->second.last_use.load(std::memory_order_relaxed);
        if (last == front.time) {
            erase(it);
            ++evictions_;
            continue;
        }
        // Used since it was placed: it moves to where its last use puts it, found from the back
        // (recent uses are near it). Every entry still ahead of the others was placed later
        // than the front, and used no earlier than placed, so once the front is an entry not
        // used since, it is the least recently used.
        auto to = order_.end();
        while (std::prev(to)->time > last) --to;
        front.time = last;
        order_.splice(to, order_, order_.begin());
    }
}

void LruThumbCache::clear() {
    entries_.clear();
    order_.clear();
    used_ = 0;
}

void LruThumbCache::set_budget(std::uint64_t budget_bytes) {
    budget_ = budget_bytes;
    evict_to_budget();
}

GlobalThumbCache& global_thumb_cache() {
    static GlobalThumbCache cache;
    return cache;
}

namespace {

// Room for five 64-bit numbers and their separators.
using StampText = std::array<char, 112>;

std::string_view format_stamp(const struct stat& st, StampText& out) {
    const auto written = fmt::format_to_n(out.data(), out.size(), "{}:{}:{}:{}.{}", st.st_dev, st.st_ino, st.st_size,
                                          st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return {out.data(), std::min(written.size, out.size())};
}

}  // namespace

std::string thumb_file_stamp(const struct stat& st) {
    StampText text;
    return std::string(format_stamp(st, text));
}

std::optional<ThumbBytes> fresh_thumb(const std::string& key) {
    auto& g = global_thumb_cache();
    std::shared_ptr<const std::string> held;
    {
        std::shared_lock lock(g.mu);
        held = g.cache.get(key);
    }
    if (!held) return std::nullopt;
    // The entry is the path, a NUL (so its start reads as a C string), the stamp and a NUL, then
    // the bytes.
    const std::string_view entry = *held;
    const auto path_end = entry.find('\0');
    const auto stamp_end = path_end == std::string_view::npos ? path_end : entry.find('\0', path_end + 1);
    if (stamp_end != std::string_view::npos) {
        struct stat st {};
        StampText now;
        if (::lstat(held->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            entry.substr(path_end + 1, stamp_end - path_end - 1) == format_stamp(st, now))
            return ThumbBytes{std::move(held), stamp_end + 1, entry.size() - stamp_end - 1};
    }
    std::lock_guard lock(g.mu);
    g.cache.remove(key);
    return std::nullopt;
}

void remember_thumb(const std::string& key, const std::filesystem::path& file, const std::string& stamp,
                    const std::string& bytes) {
    std::string entry = file.native();
    entry.reserve(entry.size() + stamp.size() + bytes.size() + 2);
    entry += '\0';
    entry += stamp;
    entry += '\0';
    entry += bytes;
    auto& g = global_thumb_cache();
    std::lock_guard lock(g.mu);
    g.cache.insert(key, std::move(entry));
}

std::string thumb_cache_key(const std::filesystem::path& vault_root, std::string_view asset_id) {
    std::string key = text::from_utf8_lossy(vault_root.string());
    key += ':';
    key += asset_id;
    return key;
}

}  // namespace brevonix::perf_cache
