#pragma once
// The agent hub's one record: switches, the companion program, live connections (the
// companion's heartbeat files), tools, recent calls, the command-line link, pending reviews
// and the agent clients found on this machine.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/call_audit.h"
#include "agent/client_discovery.h"
#include "agent/tool_catalog.h"
#include "common/json_codec.h"

namespace brevonix::mcp_host {

inline constexpr std::string_view kHeartbeatFolder = "mcp_clients";
// A connection seen within this many milliseconds is online.
inline constexpr std::int64_t kHeartbeatOnlineMs = 65'000;
// Heartbeat files older than this are deleted.
inline constexpr std::int64_t kHeartbeatKeptMs = 2'592'000'000;
inline constexpr std::uint64_t kHeartbeatMaxBytes = 64 * 1024;
inline constexpr std::size_t kHubRecentCalls = 40;

struct McpClientHeartbeat {
    static constexpr std::string_view kRecordName = "McpClientHeartbeat";
    std::uint32_t pid = 0;
    std::string client_name;
    std::string client_version;
    std::string protocol_version;
    std::int64_t connected_at = 0;
    std::int64_t last_seen = 0;
    bool online = false;

    template <class F>
    void fields(F& f) {
        f.req("pid", pid);
        f.req("client_name", client_name);
        f.req("client_version", client_version);
        f.req("protocol_version", protocol_version);
        f.req("connected_at", connected_at);
        f.req("last_seen", last_seen);
        f.def("online", online);
    }
};

struct McpHubStatus {
    static constexpr std::string_view kRecordName = "McpHubStatus";
    bool enabled = true;
    std::string binary_path;
    bool binary_exists = false;
    bool control_ready = false;
    std::uint16_t rpc_port = 0;
    std::vector<McpClientHeartbeat> clients;
    std::uint32_t online_count = 0;
    std::optional<std::int64_t> last_seen_ms;
    std::vector<McpToolToggleItem> tools;
    std::vector<AgentCallAuditRow> recent_calls;
    std::string claude_code_command;
    std::optional<std::string> skill_md_path;
    std::optional<std::string> cli_symlink_path;
    bool cli_installed = false;
    bool cli_in_path = false;
    std::uint32_t pending_review_count = 0;
    std::vector<LocalCliProviderInfo> local_cli_providers;

    template <class F>
    void fields(F& f) {
        f.req("enabled", enabled);
        f.req("binary_path", binary_path);
        f.req("binary_exists", binary_exists);
        f.req("control_ready", control_ready);
        f.req("rpc_port", rpc_port);
        f.req("clients", clients);
        f.req("online_count", online_count);
        f.opt("last_seen_ms", last_seen_ms);
        f.req("tools", tools);
        f.req("recent_calls", recent_calls);
        f.req("claude_code_command", claude_code_command);
        f.opt("skill_md_path", skill_md_path);
        f.opt("cli_symlink_path", cli_symlink_path);
        f.req("cli_installed", cli_installed);
        f.req("cli_in_path", cli_in_path);
        f.req("pending_review_count", pending_review_count);
        f.req("local_cli_providers", local_cli_providers);
    }
};

std::filesystem::path heartbeat_dir(const std::filesystem::path& config_dir);

// The heartbeats of "mcp_clients", newest first (a stable sort: equal stamps keep the listing
// order), each with `online` computed at `now_ms`; files older than 30 days are deleted,
// unreadable ones passed over and left. Never fails.
std::vector<McpClientHeartbeat> read_mcp_clients(const std::filesystem::path& config_dir, std::int64_t now_ms);

// Never fails as a whole; every source degrades to its empty form.
McpHubStatus build_mcp_hub_status(const std::filesystem::path& config_dir, std::uint16_t port);

// Stores the client's override (path trimmed; blank removes it) and answers a fresh status.
// Throws AppError "不支持的本地 CLI 标识：{}" (nothing written) or the save's error.
McpHubStatus update_local_cli_override(const std::filesystem::path& config_dir, std::uint16_t port,
                                       std::string_view client_id, const std::optional<std::string>& binary_path,
                                       std::optional<bool> enabled);

}  // namespace brevonix::mcp_host
