#pragma once
// The one process-wide record of the running studio: the open vault, the settings mirrored
// from `config.json`, the per-start keys and the HTTP port. Readers copy what they need
// under the read lock and release it before any disk, database or network work.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/extension_hub_state.h"
#include "core/plugin_runtime_state.h"
#include "models/app_config.h"
#include "models/undo_history.h"

namespace brevonix {

inline constexpr std::uint16_t kDefaultRpcPort = 47831;

struct SharedCoreState {
    std::optional<std::filesystem::path> vault_root;
    std::optional<std::string> vault_name;
    // The vault the settings name when start-up could not open it (a drive not plugged in):
    // `config.json` keeps naming it until another vault becomes current.
    std::optional<std::string> unopened_vault_path;
    std::vector<std::string> recent_vaults;
    std::string internal_media_key;
    std::string extension_media_key;
    std::vector<models::PairedExtension> paired_extensions;
    models::PendingPairRequests pending_pair_requests;
    extension_hub::ExtensionHubState extension_hub_state;
    std::optional<std::string> preferred_editor_app;
    std::optional<bool> studio_branding_enabled;
    std::optional<std::string> studio_brand_name;
    std::optional<std::string> studio_brand_tagline;
    std::optional<std::string> studio_accent_hex;
    std::optional<std::string> studio_contact_info;
    std::optional<bool> studio_show_vex_badge;
    std::optional<std::string> studio_logo_data_url;
    models::PerfCacheConfig perf_cache_config;
    std::filesystem::path config_path;
    std::optional<std::filesystem::path> extension_dist_path;
    std::optional<std::filesystem::path> official_plugins_dir;
    plugins::PluginRuntimeState plugin_runtime;
    std::string app_language = "zh-CN";
    bool close_to_tray = true;
    std::string mcp_token;
    std::filesystem::path config_dir;
    std::uint16_t rpc_port = kDefaultRpcPort;
    bool always_on_top = false;
    vault::UndoHistory undo_history;  // memory only; emptied whenever a vault becomes current
    // Set by the browser sign-in while it waits for the service to send the session back by
    // link; an "auth" link is honoured only before this moment, and only once.
    std::optional<std::chrono::steady_clock::time_point> browser_sign_in_deadline;
};

// The reader-writer lock around the record. C++ has no lock poisoning: a writer that
// throws releases the lock and leaves the fields it had already changed.
class SharedState {
public:
    explicit SharedState(SharedCoreState initial) : state_(std::move(initial)) {}

    template <class F>
    auto read(F&& f) const {
        std::shared_lock lock(mu_);
        return f(static_cast<const SharedCoreState&>(state_));
    }
    template <class F>
    auto write(F&& f) {
        std::unique_lock lock(mu_);
        return f(state_);
    }

private:
    mutable std::shared_mutex mu_;
    SharedCoreState state_;
};

// The settings record that `config.json` holds for this state.
models::AppPersistedConfig persisted_config_of(const SharedCoreState& state);

// Rewrites `config.json` from the state (owner-only, atomic). Returns the error text when
// the file could not be written; the state itself is unchanged either way.
std::optional<std::string> persist_app_config(const SharedCoreState& state);

// The state the setup hook starts from, given the settings read at start (with their start
// defaults applied) and the configuration directory.
SharedCoreState initial_state(const models::AppPersistedConfig& config, const std::filesystem::path& config_dir);

}  // namespace brevonix
