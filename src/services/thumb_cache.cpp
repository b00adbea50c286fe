#include "services/thumb_cache.h"

#include "common/text.h"

namespace brevonix::perf_cache {

std::optional<std::string> LruThumbCache::get(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        ++misses_;
        return std::nullopt;
    }
    ++hits_;
    order_.splice(order_.end(), order_, it->second.position);
    return it->second.bytes;
}

void LruThumbCache::erase(std::unordered_map<std::string, Entry>::iterator it) {
    used_ -= std::min<std::uint64_t>(used_, it->second.bytes.size());
    order_.erase(it->second.position);
    entries_.erase(it);
}

void LruThumbCache::insert(std::string key, std::string bytes) {
    if (bytes.size() > kMaxThumbEntryBytes) return;
    if (auto it = entries_.find(key); it != entries_.end()) erase(it);
    used_ += bytes.size();
    auto position = order_.insert(order_.end(), key);
    entries_.emplace(std::move(key), Entry{std::move(bytes), position});
    evict_to_budget();
}

void LruThumbCache::remove(const std::string& key) {
    if (auto it = entries_.find(key); it != entries_.end()) erase(it);
}

void LruThumbCache::evict_to_budget() {
    while (used_ > budget_ && !order_.empty()) {
        erase(entries_.find(order_.front()));
        ++evictions_;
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

std::string thumb_cache_key(const std::filesystem::path& vault_root, std::string_view asset_id) {
    std::string key = text::from_utf8_lossy(vault_root.string());
    key += ':';
    key += asset_id;
    return key;
}

}  // namespace brevonix::perf_cache
