#pragma once
// `mcp-settings.json` in the configuration directory: the user's governance of agent access.
#include <filesystem>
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

// The settings; a missing, unreadable or undecodable file gives the defaults. Never writes.
McpSettings load_mcp_settings(const std::filesystem::path& config_dir);

}  // namespace brevonix::mcp_host
