#pragma once
// The performance settings and what the thumbnail memory cache reports about itself: the
// settings' accepted ranges, the kind of volume the vault lies on, and the statistics that
// the three cache commands answer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json_codec.h"
#include "models/app_config.h"

namespace brevonix {
class SharedState;
struct SharedCoreState;
}  // namespace brevonix
namespace brevonix::app {
class CommandTable;
}

namespace brevonix::perf_cache {

inline constexpr std::string_view kLocalSsd = "local_ssd";
inline constexpr std::string_view kExternalOrNetwork = "external_or_network";
// The smallest budget the cache runs with, whatever the settings say.
inline constexpr std::uint64_t kMinThumbBudget = 16ull * 1024 * 1024;

struct PerfCacheStats {
    static constexpr std::string_view kRecordName = "PerfCacheStats";
    std::string volume_kind;
    std::uint8_t active_thumb_threads = 1;
    std::uint64_t memory_budget_bytes = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t entry_count = 0;
    std::uint64_t hit_count = 0;
    std::uint64_t miss_count = 0;
    std::uint64_t eviction_count = 0;
    models::PerfCacheConfig config;

    template <class F>
    void fields(F& f) {
        f.req("volume_kind", volume_kind);
        f.req("active_thumb_threads", active_thumb_threads);
        f.req("memory_budget_bytes", memory_budget_bytes);
        f.req("used_bytes", used_bytes);
        f.req("entry_count", entry_count);
        f.req("hit_count", hit_count);
        f.req("miss_count", miss_count);
        f.req("eviction_count", eviction_count);
        f.req("config", config);
    }
};

// The settings moved into their accepted ranges: a budget of 64 to 4096 MiB, thread counts of
// 1 to 8; the switches unchanged.
models::PerfCacheConfig clamp_perf_cache_config(models::PerfCacheConfig config);

// The cache budget the settings give at start: the configured MiB, at least 16 MiB, no upper bound.
std::uint64_t startup_budget_bytes(const models::PerfCacheConfig& config);

// "external_or_network" for a path on a mounted volume (/Volumes, /media, /run/media, /mnt),
// in a cloud-synchronised folder, or on a network or FUSE file system; else "local_ssd".
std::string detect_volume_kind(const std::filesystem::path& folder);
// The same judgement from the path's text alone, without asking the file system.
bool path_names_external_volume(std::string_view path_text);

// The statistics for the settings in effect and the vault (none: "local_ssd"). Takes the
// cache's mutex itself.
PerfCacheStats build_perf_cache_stats(const models::PerfCacheConfig& config,
                                      const std::optional<std::filesystem::path>& vault_root);

// Sizes the process-wide cache from the settings read at start.
void size_thumb_cache_at_start(const models::PerfCacheConfig& config);

// Implements cmd_get_perf_cache_stats, cmd_update_perf_cache_config and cmd_clear_thumb_cache.
void register_perf_cache_commands(app::CommandTable& table);

}  // namespace brevonix::perf_cache
