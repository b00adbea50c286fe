#pragma once
// The plug-in catalogue: every plug-in folder the program knows now (developer links first,
// then installed, then official ones; the first folder found for an id wins), and one
// session with its access token per enabled plug-in.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/plugin_manifest.h"

namespace brevonix {
struct SharedCoreState;
class SharedState;
}  // namespace brevonix

namespace brevonix::plugins {

// One catalogue entry as the interface receives it.
struct InstalledPluginRecord {
    static constexpr std::string_view kRecordName = "InstalledPluginRecord";
    models::PluginManifestV1 manifest;
    std::vector<std::string> kinds;
    std::string source;  // "official", "installed" or "dev"
    bool enabled = true;
    std::string dir_path;
    std::string session_token;  // "" for a disabled plug-in
    std::vector<std::string> trusted_cli_actions;

    template <class F>
    void fields(F& f) {
        f.req("manifest", manifest);
        f.req("kinds", kinds);
        f.req("source", source);
        f.req("enabled", enabled);
        f.req("dir_path", dir_path);
        f.req("session_token", session_token);
        f.req("trusted_cli_actions", trusted_cli_actions);
    }
};

// Rebuilds the catalogue from the disk; the caller holds the state's write lock. Replaces
// the sessions and tokens: an enabled plug-in keeps the token it had, a newly enabled one
// gets a new one, and every other token stops working. Folders that cannot be listed and
// manifests that do not load are left out silently. Records are sorted by name, comparing
// bytes, stably.
std::vector<InstalledPluginRecord> refresh_plugin_catalog_locked(SharedCoreState& state);

// Start-up: locates the official plug-ins (from the shell's resource folder), fixes the user
// plug-ins folder, loads the registry and builds the first catalogue.
void start_plugin_platform(SharedState& state, const std::optional<std::filesystem::path>& resource_dir,
                           const std::filesystem::path& plugins_root);

}  // namespace brevonix::plugins
