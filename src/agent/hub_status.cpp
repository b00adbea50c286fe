#include "agent/hub_status.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "agent/cli_install.h"
#include "agent/control_file.h"
#include "agent/review_inbox.h"
#include "agent/skill_file.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/text.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

std::int64_t saturating_age(std::int64_t now, std::int64_t then) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(now, then, &out))
        return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace

fs::path heartbeat_dir(const fs::path& config_dir) { return config_dir / kHeartbeatFolder; }

std::vector<McpClientHeartbeat> read_mcp_clients(const fs::path& config_dir, std::int64_t now) {
    std::vector<McpClientHeartbeat> out;
    std::error_code ec;
    for (fs::directory_iterator it(heartbeat_dir(config_dir), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        if (file.extension() != ".json") continue;
        McpClientHeartbeat beat;
        try {
            beat = codec::parse<McpClientHeartbeat>(read_file_bytes(file, kHeartbeatMaxBytes));
        } catch (const std::exception&) {
            continue;
        }
        const std::int64_t age = saturating_age(now, beat.last_seen);
        if (age > kHeartbeatKeptMs) {
            std::error_code rm;
            fs::remove(file, rm);
            continue;
        }
        beat.online = age <= kHeartbeatOnlineMs;
        out.push_back(std::move(beat));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const McpClientHeartbeat& a, const McpClientHeartbeat& b) { return a.last_seen > b.last_seen; });
    return out;
}

McpHubStatus build_mcp_hub_status(const fs::path& config_dir, std::uint16_t port) {
    const McpSettings settings = load_mcp_settings(config_dir);
    const fs::path companion = resolve_mcp_binary_path();
    const CliInstallState cli = check_cli_install_state(companion);
    McpHubStatus status;
    status.local_cli_providers = discover_local_cli_providers(settings, companion);
    status.enabled = settings.enabled;
    status.binary_path = text::from_utf8_lossy(companion.native());
    status.rpc_port = port;
    status.clients = read_mcp_clients(config_dir, vault::now_ms());
    status.online_count = static_cast<std::uint32_t>(
        std::count_if(status.clients.begin(), status.clients.end(), [](const auto& c) { return c.online; }));
    if (!status.clients.empty()) status.last_seen_ms = status.clients.front().last_seen;
    status.tools = mcp_tool_toggle_items(settings);
    std::error_code ec;
    status.binary_exists = fs::is_regular_file(companion, ec);
    status.control_ready = fs::is_regular_file(control_file_path(config_dir), ec);
    status.recent_calls = list_recent_agent_calls(config_dir, kHubRecentCalls);
    status.claude_code_command = fmt::format("claude mcp add --scope user brevonix -- \"{}\"", status.binary_path);
    if (auto skill = resolve_skill_md_path()) status.skill_md_path = text::from_utf8_lossy(skill->native());
    status.cli_symlink_path = cli.symlink_path;
    status.cli_installed = cli.installed;
    status.cli_in_path = cli.in_path;
    for (const auto& item : list_review_inbox(config_dir, false))
        if (item.status == "pending") ++status.pending_review_count;
    return status;
}

McpHubStatus update_local_cli_override(const fs::path& config_dir, std::uint16_t port, std::string_view client_id,
                                       const std::optional<std::string>& binary_path, std::optional<bool> enabled) {
    if (!find_cli_provider(client_id)) throw AppError(fmt::format("不支持的本地 CLI 标识：{}", client_id));
    try {
        update_mcp_settings(config_dir, [&](McpSettings& s) {
            LocalCliProviderOverride& entry = s.cli_overrides[std::string(client_id)];
            if (binary_path) {
                const std::string trimmed(text::trim(*binary_path));
                if (trimmed.empty()) entry.binary_path.reset();
                else entry.binary_path = trimmed;
            }
            if (enabled) entry.enabled = *enabled;
        });
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }
    return build_mcp_hub_status(config_dir, port);
}

}  // namespace brevonix::mcp_host
