#pragma once
// Where plug-ins live (the program's official ones, the user's installed ones) and the user's
// plug-in choices kept in `plugin-registry.json` beside the installed plug-ins.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "models/plugin_manifest.h"

namespace brevonix::plugins {

inline constexpr std::string_view kRegistryFileName = "plugin-registry.json";
inline constexpr std::string_view kOfficialPluginsFolder = "official-plugins";

// "plugins" inside `BREVONIX_HOME` when set, else inside the per-user data folder, else
// inside the current folder. Only computed, never created.
std::filesystem::path user_plugins_root();
std::filesystem::path plugin_registry_file(const std::filesystem::path& plugins_root);

// The registry in `plugins_root`: empty when the file is missing. A file that exists but
// cannot be read or parsed is renamed to "plugin-registry.json.rejected-{epoch ms}" first, so
// the next save does not destroy the trust lists and developer links it held; the registry
// is then empty as well. Never throws.
models::PluginRegistryPersisted load_plugin_registry(const std::filesystem::path& plugins_root);

// Creates `plugins_root` and writes the registry there, pretty-printed with all four
// members, replacing the file atomically (owner-only: it names trusted actions and tool
// paths). Returns the error's text on failure.
std::optional<std::string> save_plugin_registry(const std::filesystem::path& plugins_root,
                                                const models::PluginRegistryPersisted& registry);

// Throws AppError saying the registry could not be saved, and why, when `failure` holds the
// text of a failed `save_plugin_registry`. Commands call it once they released the state's
// lock: their change stands for this run, but the caller must learn it will not survive one.
void throw_if_registry_unsaved(const std::optional<std::string>& failure);

struct PluginRuntimeState;

// Saves the runtime's registry; a failure is also kept in the log under `log_id` (a plug-in's
// id, or "system"). Returns the failure's text for throw_if_registry_unsaved.
std::optional<std::string> save_registry_logged(PluginRuntimeState& rt, const std::string& log_id);

// "official-plugins" in the resource folder when it is a folder; else, for a development
// build, the same folder in the source tree it was built from; else none.
std::optional<std::filesystem::path> resolve_official_plugins_dir(
    const std::optional<std::filesystem::path>& resource_dir);

// A plug-in id made from a free-form name (the fallback when the name is blank): lower case,
// every other character than ASCII letters, digits, ".", "_" and "-" a hyphen, runs of
// hyphens as one, no leading or trailing ".", "_" or "-", under the "eagle." prefix; a result
// shorter than three characters gives "eagle.imported." and a new lower-case ULID.
std::string sanitize_plugin_id(std::string_view raw, std::string_view fallback);

}  // namespace brevonix::plugins
