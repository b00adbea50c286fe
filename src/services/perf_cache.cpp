#include "services/perf_cache.h"

#include <sys/statfs.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "services/thumb_cache.h"

namespace brevonix::perf_cache {

namespace fs = std::filesystem;
using app::CommandArgs;
using app::CommandContext;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::uint8_t clamp_threads(std::uint8_t n) { return std::clamp<std::uint8_t>(n, 1, 8); }

// `prefix` followed by "/" and at least one more character.
bool is_under(std::string_view text, std::string_view prefix) {
    return text.size() > prefix.size() + 1 && text.starts_with(prefix) && text[prefix.size()] == '/';
}

// File systems whose reads go over a network or through a user-space driver.
bool is_network_or_fuse(const fs::path& folder) {
    struct statfs st {};
    if (::statfs(folder.c_str(), &st) != 0) return false;
    constexpr std::array<unsigned long, 11> kRemote = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x65735546,  // FUSE
        0x5346414F,  // AFS
        0x73757245,  // Coda
        0x564C,      // NCP
        0x01021997,  // 9P
        0x00C36400,  // Ceph
        0x47504653,  // GPFS
    };
    const auto type = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul;
    return std::find(kRemote.begin(), kRemote.end(), type) != kRemote.end();
}

std::string_view volume_kind_of(const std::optional<fs::path>& vault_root) {
    if (!vault_root) return kLocalSsd;
    return detect_volume_kind(*vault_root) == kExternalOrNetwork ? kExternalOrNetwork : kLocalSsd;
}

}  // namespace

models::PerfCacheConfig clamp_perf_cache_config(models::PerfCacheConfig config) {
    config.memory_budget_mb = std::clamp<std::uint32_t>(config.memory_budget_mb, 64, 4096);
    config.ssd_thumb_threads = clamp_threads(config.ssd_thumb_threads);
    config.external_thumb_threads = clamp_threads(config.external_thumb_threads);
    return config;
}

std::uint64_t startup_budget_bytes(const models::PerfCacheConfig& config) {
    return std::max<std::uint64_t>(std::uint64_t{config.memory_budget_mb} * kMiB, kMinThumbBudget);
}

bool path_names_external_volume(std::string_view text) {
    for (std::string_view mount : {"/Volumes", "/media", "/run/media", "/mnt"})
        if (is_under(text, mount)) return true;
    for (std::string_view marker : {"/Library/Mobile Documents/", "/CloudStorage/", "/Dropbox", "/OneDrive"})
        if (text.find(marker) != std::string_view::npos) return true;
    return false;
}

std::string detect_volume_kind(const fs::path& folder) {
    const std::string text = text::from_utf8_lossy(folder.native());
    if (path_names_external_volume(text) || is_network_or_fuse(folder)) return std::string(kExternalOrNetwork);
    return std::string(kLocalSsd);
}

PerfCacheStats build_perf_cache_stats(const models::PerfCacheConfig& config, const std::optional<fs::path>& vault_root) {
    PerfCacheStats stats;
    stats.volume_kind = std::string(volume_kind_of(vault_root));
    stats.active_thumb_threads = clamp_threads(stats.volume_kind == kLocalSsd ? config.ssd_thumb_threads
                                                                              : config.external_thumb_threads);
    stats.config = config;
    auto& g = global_thumb_cache();
    std::lock_guard lock(g.mu);
    stats.memory_budget_bytes = g.cache.budget();
    stats.used_bytes = g.cache.used_bytes();
    stats.entry_count = g.cache.entry_count();
    stats.hit_count = g.cache.hits();
    stats.miss_count = g.cache.misses();
    stats.eviction_count = g.cache.evictions();
    return stats;
}

void size_thumb_cache_at_start(const models::PerfCacheConfig& config) {
    auto& g = global_thumb_cache();
    std::lock_guard lock(g.mu);
    g.cache.set_budget(startup_budget_bytes(config));
}

void register_perf_cache_commands(app::CommandTable& table) {
    table.implement("cmd_get_perf_cache_stats", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(ctx.core.state.read([](const SharedCoreState& s) {
            return build_perf_cache_stats(s.perf_cache_config, s.vault_root);
        }));
    });
    table.implement("cmd_update_perf_cache_config", [](CommandContext& ctx, const CommandArgs& args) {
        const auto config = clamp_perf_cache_config(args.get<models::PerfCacheConfig>("config"));
        // The write lock stays held while the cache is resized, so two changes cannot leave the
        // budget of one beside the settings of the other.
        return codec::to_ordered(ctx.core.state.write([&](SharedCoreState& s) {
            s.perf_cache_config = config;
            (void)persist_app_config(s);  // the settings hold for this run even when the file cannot be written
            {
                auto& g = global_thumb_cache();
                std::lock_guard lock(g.mu);
                g.cache.set_budget(std::uint64_t{config.memory_budget_mb} * kMiB);
            }
            return build_perf_cache_stats(config, s.vault_root);
        }));
    });
    table.implement("cmd_clear_thumb_cache", [](CommandContext& ctx, const CommandArgs&) {
        return codec::to_ordered(ctx.core.state.read([](const SharedCoreState& s) {
            {
                auto& g = global_thumb_cache();
                std::lock_guard lock(g.mu);
                g.cache.clear();
            }
            return build_perf_cache_stats(s.perf_cache_config, s.vault_root);
        }));
    });
}

}  // namespace brevonix::perf_cache
