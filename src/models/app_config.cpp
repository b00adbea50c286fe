#include "models/app_config.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/language.h"
#include "common/random_hex.h"
#include "common/text.h"

namespace brevonix::models {

namespace fs = std::filesystem;

std::string normalize_app_language(const std::optional<std::string>& tag) { return app_menu::normalize_language(tag); }

fs::path app_config_path(const fs::path& config_dir) { return config_dir / kAppConfigFileName; }

namespace {
void set_aside(const fs::path& file) {
    // When even the rename fails there is nothing left to try; the settings still start.
    (void)media::set_aside_rejected(file);
}
}  // namespace

AppPersistedConfig load_app_config(const fs::path& config_dir) {
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    const fs::path file = app_config_path(config_dir);
    AppPersistedConfig config;
    try {
        config = codec::parse<AppPersistedConfig>(read_file_bytes(file));
    } catch (const IoError& e) {
        if (e.error_number() != ENOENT) set_aside(file);
        config = AppPersistedConfig{};
    } catch (const codec::DecodeError&) {
        set_aside(file);
        config = AppPersistedConfig{};
    }
    apply_start_defaults(config);
    return config;
}

void apply_start_defaults(AppPersistedConfig& config) {
    if (config.internal_media_key.empty()) config.internal_media_key = generate_random_hex(16);
    config.app_language = normalize_app_language(config.app_language);
    if (!config.close_to_tray) config.close_to_tray = true;
    if (!config.perf_cache_config) config.perf_cache_config = PerfCacheConfig{};
}

void write_app_config(const fs::path& config_dir, const AppPersistedConfig& config) {
    media::write_atomic_impl(app_config_path(config_dir), codec::pretty(config), true);
}

std::string vault_path_text(const fs::path& vault_root) { return text::from_utf8_lossy(vault_root.native()); }

void remember_recent_vault(std::vector<std::string>& recent, const std::string& path_text) {
    std::erase(recent, path_text);
    recent.insert(recent.begin(), path_text);
    if (recent.size() > kMaxRecentVaults) recent.resize(kMaxRecentVaults);
}

void record_opened_vault(AppPersistedConfig& config, const fs::path& vault_root) {
    std::string path = vault_path_text(vault_root);
    remember_recent_vault(config.recent_vaults, path);
    config.current_vault_path = std::move(path);
}

void approve_pair_request(std::vector<PairedExtension>& paired, PendingPairRequest& request, std::string token,
                          std::int64_t now) {
    request.status = "approved";
    request.token = token;
    std::erase_if(paired, [&](const PairedExtension& p) { return p.extension_id == request.extension_id; });
    paired.push_back(
        PairedExtension{request.extension_id, request.browser_name, std::move(token), now});
}

bool revoke_paired_extension(std::vector<PairedExtension>& paired, std::string_view extension_id) {
    return std::erase_if(paired,
                         [&](const PairedExtension& p) { return p.extension_id == extension_id; }) > 0;
}

bool pair_request_expired(const PendingPairRequest& request, std::int64_t now) {
    // A clock far off either way must not wrap the age round: it saturates instead.
    std::int64_t age = 0;
    if (__builtin_sub_overflow(now, request.requested_at, &age))
        age = request.requested_at < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return age > kPairRequestLifetimeMs;
}

std::vector<PairedExtensionView> paired_extension_views(const std::vector<PairedExtension>& paired) {
    std::vector<PairedExtensionView> views;
    views.reserve(paired.size());
    for (const auto& p : paired) views.push_back(PairedExtensionView{p.extension_id, p.browser_name, p.paired_at});
    return views;
}

std::vector<PendingPairView> pending_pair_views(const PendingPairRequests& requests) {
    std::vector<PendingPairView> views;
    for (const auto& [nonce, r] : requests) {
        if (r.status == "pending") views.push_back(PendingPairView{r.extension_id, r.browser_name, r.nonce, r.requested_at});
    }
    std::stable_sort(views.begin(), views.end(),
                     [](const PendingPairView& a, const PendingPairView& b) { return a.requested_at > b.requested_at; });
    return views;
}

}  // namespace brevonix::models
