#pragma once
// The eight agent clients the bridge can register in: where each keeps its configuration,
// how an existing entry of the bridge is recognised there, and the discovery of which are
// installed on this machine (their tools probed in parallel).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/mcp_settings.h"

namespace brevonix::mcp_host {

inline constexpr std::string_view kBridgeServerKey = "brevonix";
// Configuration files of other programs are read up to this size.
inline constexpr std::uint64_t kClientConfigMaxBytes = 64ull << 20;

struct CliProviderSpec {
    std::string_view id;
    std::string_view name;
    std::string_view kind;   // "cli", "ide" or "desktop"
    std::string_view badge;
    std::vector<std::string> binary_names;  // in search order
    std::string_view config_format;  // "json" or "toml"
    std::string_view install_hint;
    bool supports_cli_register = false;
};

// The table, in the order of every list built from it.
std::span<const CliProviderSpec> cli_provider_table();
const CliProviderSpec* find_cli_provider(std::string_view id);

struct LocalCliProviderInfo {
    static constexpr std::string_view kRecordName = "LocalCliProviderInfo";
    std::string id;
    std::string name;
    std::string kind;
    std::string badge;
    std::optional<std::string> binary_name;
    std::optional<std::string> custom_binary_path;
    std::optional<std::string> resolved_binary_path;
    bool installed = false;
    std::optional<std::string> version;
    bool enabled = true;
    std::string config_path;
    std::string config_format;
    bool config_exists = false;
    bool mcp_configured = false;
    std::string status;  // "ready", "detected" or "missing"
    std::string status_message;
    std::optional<std::string> cli_register_command;
    bool supports_cli_register = false;
    std::string install_hint;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("kind", kind);
        f.req("badge", badge);
        f.opt("binary_name", binary_name);
        f.opt("custom_binary_path", custom_binary_path);
        f.opt("resolved_binary_path", resolved_binary_path);
        f.req("installed", installed);
        f.opt("version", version);
        f.req("enabled", enabled);
        f.req("config_path", config_path);
        f.req("config_format", config_format);
        f.req("config_exists", config_exists);
        f.req("mcp_configured", mcp_configured);
        f.req("status", status);
        f.req("status_message", status_message);
        f.opt("cli_register_command", cli_register_command);
        f.req("supports_cli_register", supports_cli_register);
        f.req("install_hint", install_hint);
    }
};

// The client's configuration file (every path under HOME; the desktop client's under the XDG
// configuration folder) and its display name. Throws AppError "无法读取 HOME 目录" or
// "不支持的 AI 客户端标识：{}".
std::pair<std::filesystem::path, std::string> resolve_client_config_target(std::string_view client_id);

// The folder whose presence shows the desktop client installed (it has no tool to find).
std::optional<std::filesystem::path> client_presence_folder(std::string_view client_id);

// Whether the file already holds the bridge's entry; false for a missing or unreadable file.
bool detect_mcp_configured(std::string_view client_id, const std::filesystem::path& config_path);

// The registration command line for display, for the three clients that have one.
std::optional<std::string> build_cli_register_command(std::string_view client_id, const std::string& companion_path);

// One probe per table row, run side by side; the list in table order. Throws when a worker
// thread cannot be started.
std::vector<LocalCliProviderInfo> discover_local_cli_providers(const McpSettings& settings,
                                                               const std::filesystem::path& companion_path);

}  // namespace brevonix::mcp_host
