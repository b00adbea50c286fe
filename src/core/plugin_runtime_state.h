#pragma once
// The plug-ins while the program runs: the registry loaded at start, the assets the interface
// last reported as selected, the plug-in log and one session per enabled plug-in, reached by
// its access token. Memory only, part of the shared core state and guarded by its lock: the
// caller holds the write lock for every change and at least the read lock for every read.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/plugin_manifest.h"

namespace brevonix::plugins {

inline constexpr std::size_t kMaxPluginLogEntries = 200;
inline constexpr std::size_t kMaxSelectedAssets = 64;

// What the routes know of an enabled plug-in; never written out.
struct PluginSessionInfo {
    std::string plugin_id;
    std::filesystem::path plugin_dir;
    std::set<std::string> permissions;
    models::PluginManifestV1 manifest;
};

struct PluginLogEntry {
    static constexpr std::string_view kRecordName = "PluginLogEntry";
    std::int64_t timestamp_ms = 0;
    std::string plugin_id;
    std::string level;
    std::string message;

    template <class F>
    void fields(F& f) {
        f.req("timestamp_ms", timestamp_ms);
        f.req("plugin_id", plugin_id);
        f.req("level", level);
        f.req("message", message);
    }
};

// A refused token or permission: the HTTP status and the plain text the caller sees.
class PluginAccessError : public std::runtime_error {
public:
    PluginAccessError(unsigned status, std::string message)
        : std::runtime_error(std::move(message)), status_(status) {}
    unsigned status() const noexcept { return status_; }

private:
    unsigned status_;
};

struct PluginRuntimeState {
    // The user plug-ins folder of this run (installed plug-ins and the registry file), fixed at
    // start; empty when the catalogue should not look for installed plug-ins.
    std::filesystem::path plugins_root;
    models::PluginRegistryPersisted registry;
    std::vector<std::string> selected_asset_ids;
    std::deque<PluginLogEntry> logs;
    std::map<std::string, PluginSessionInfo> sessions;      // access token → session
    std::map<std::string, std::string> tokens_by_plugin;    // plug-in id → access token

    // The session of `token` when it grants `permission` (any session for an empty one).
    // Throws PluginAccessError: 401 "Invalid or expired plugin token" when no current session
    // has the token, 403 "Plugin '{}' lacks required permission '{}'" otherwise. Tokens are
    // compared in time that does not depend on where they differ.
    const PluginSessionInfo& verify_token_permission(std::string_view token, std::string_view permission) const;

    // Appends an entry stamped now and keeps the newest 200.
    void push_log(std::string plugin_id, std::string level, std::string message);
};

}  // namespace brevonix::plugins
