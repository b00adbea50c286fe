#pragma once
// `mcp-settings.json` in the configuration directory: the user's governance of agent access.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::mcp_host {

struct LocalCliProviderOverride {
    static constexpr std::string_view kRecordName = "LocalCliProviderOverride";
    std::optional<std::string> binary_path;
    bool enabled = true;
    template <class F>
    void fields(F& f) {
        f.opt("binary_path", binary_path);
        f.def("enabled", enabled);
    }
};

struct McpSettings {
    static constexpr std::string_view kRecordName = "McpSettings";
    bool enabled = true;  // master switch of all agent tool calls
    std::vector<std::string> disabled_tools;
    std::map<std::string, LocalCliProviderOverride> cli_overrides;
    template <class F>
    void fields(F& f) {
        f.def("enabled", enabled);
        f.def("disabled_tools", disabled_tools);
        f.def("cli_overrides", cli_overrides);
    }
};

std::filesystem::path mcp_settings_path(const std::filesystem::path& config_dir);

// The settings; a missing, unreadable or undecodable file gives the defaults. Never writes.
McpSettings load_mcp_settings(const std::filesystem::path& config_dir);

// Writes the settings (two-space indent, absent texts as null) atomically, creating the
// configuration directory first. Throws IoError with the system's text.
void save_mcp_settings(const std::filesystem::path& config_dir, const McpSettings& settings);

// The one way to change the settings: reads them, lets `change` edit them and saves the
// result, one writer at a time in this process, so that two switches flipped at the same
// moment both stay. A file that exists but cannot be read or decoded is first moved aside
// ("mcp-settings.json.rejected-<ms>"), so the user's text survives the defaults written over
// its name. Returns what was saved. Throws IoError (nothing saved then).
McpSettings update_mcp_settings(const std::filesystem::path& config_dir,
                                const std::function<void(McpSettings&)>& change);

// Where the companion agent-bridge program `brevonix-mcp` is: beside the running executable,
// else in the bundle's "Resources/bin" above it; when neither holds a regular file, the path
// beside the executable (whether it exists or not), or the bare name when the executable
// cannot be found. Never fails.
std::filesystem::path resolve_mcp_binary_path();

}  // namespace brevonix::mcp_host
