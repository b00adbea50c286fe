#include "services/thumb_cache.h"

#include <fmt/format.h>
#include "common/text.h"

namespace brevonix::perf_cache {

std::shared_ptr<const std::string> LruThumbCache::get(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        ++misses_;
        return nullptr;
    }
    ++hits_;
    order_.splice(order_.end(), order_, it->second.position);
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
    auto position = order_.insert(order_.end(), key);
    entries_.emplace(std::move(key), Entry{std::make_shared<const std::string>(std::move(bytes)), position});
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

std::string thumb_file_stamp(const struct stat& st) {
    return fmt::format("{}:{}:{}:{}.{}", st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::optional<std::string> fresh_thumb(const std::string& key) {
    auto& g = global_thumb_cache();
    std::shared_ptr<const std::string> held;
    {
        std::lock_guard lock(g.mu);
        held = g.cache.get(key);
    }
    if (!held) return std::nullopt;
    const std::string_view entry = *held;
    const auto path_end = entry.find('\0');
    const auto stamp_end = path_end == std::string_view::npos ? path_end : entry.find('\0', path_end + 1);
    if (stamp_end != std::string_view::npos) {
        const std::string path(entry.substr(0, path_end));
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            entry.substr(path_end + 1, stamp_end - path_end - 1) == thumb_file_stamp(st))
            return std::string(entry.substr(stamp_end + 1));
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
