#include "agent/client_discovery.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <thread>

#include "agent/cli_tools.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_codec.h"
#include "common/text.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

const std::vector<CliProviderSpec>& provider_rows() {
    static const std::vector<CliProviderSpec> rows = {
        {"claude_code", "Claude Code", "cli", "CLI", {"claude"}, "json", "npm i -g @anthropic-ai/claude-code", true},
        {"codex", "Codex CLI", "cli", "CLI", {"codex"}, "toml", "npm i -g @openai/codex", true},
        {"gemini_cli", "Gemini CLI", "cli", "CLI", {"gemini"}, "json", "npm i -g @google/gemini-cli", true},
        {"opencode", "OpenCode", "cli", "CLI", {"opencode"}, "json", "brew install opencode", false},
        {"cursor", "Cursor", "ide", "IDE + CLI", {"cursor", "cursor-agent"}, "json", "https://cursor.com/downloads", false},
        {"antigravity", "Antigravity", "cli", "Agent", {"agy", "antigravity"}, "json", "https://antigravity.google/download", false},
        {"claude_desktop", "Claude Desktop", "desktop", "Desktop", {}, "json", "https://claude.ai/download", false},
        {"windsurf", "Windsurf", "ide", "IDE", {"windsurf"}, "json", "https://windsurf.com/download", false},
    };
    return rows;
}

std::optional<fs::path> client_home_folder() {
    const char* home = std::getenv("HOME");
    if (!home) return std::nullopt;
    return fs::path(home);
}

std::optional<fs::path> client_xdg_config_folder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg);
    if (auto home = client_home_folder()) return *home / ".config";
    return std::nullopt;
}

constexpr const char* kReadyMessage = "已检测到本机环境并完成翠隼 MCP 接入";
constexpr const char* kDetectedMessage = "已检测到本机安装，点击一键接入即可让该 CLI 调用翠隼";
constexpr const char* kCustomMissingMessage = "自定义路径不存在或不可执行，请检查二进制路径";

LocalCliProviderInfo probe_provider(const CliProviderSpec& spec, const std::optional<LocalCliProviderOverride>& over,
                                    const std::string& companion_text) {
    LocalCliProviderInfo info;
    info.id = spec.id;
    info.name = spec.name;
    info.kind = spec.kind;
    info.badge = spec.badge;
    if (!spec.binary_names.empty()) info.binary_name = spec.binary_names.front();
    if (over && over->binary_path) {
        const std::string trimmed(text::trim(*over->binary_path));
        if (!trimmed.empty()) info.custom_binary_path = trimmed;
    }
    info.enabled = over ? over->enabled : true;
    info.config_format = spec.config_format;
    info.supports_cli_register = spec.supports_cli_register;
    info.install_hint = spec.install_hint;

    std::optional<fs::path> tool;
    if (info.custom_binary_path || !spec.binary_names.empty())
        tool = resolve_local_cli_binary(spec.binary_names, info.custom_binary_path);
    std::optional<fs::path> presence;
    if (auto folder = client_presence_folder(spec.id)) {
        std::error_code ec;
        if (fs::exists(*folder, ec)) presence = *folder;
    }
    try {
        const fs::path config = resolve_client_config_target(spec.id).first;
        info.config_path = display_path(config);
        std::error_code ec;
        info.config_exists = fs::is_regular_file(config, ec);
        info.mcp_configured = detect_mcp_configured(spec.id, config);
    } catch (const std::exception&) {
        info.config_path.clear();
    }
    if (tool) info.version = probe_cli_version(*tool);
    const bool present = presence.has_value() || info.config_exists;
    if (tool) {
        info.installed = true;
        info.status = info.mcp_configured ? "ready" : "detected";
        info.status_message = info.mcp_configured ? kReadyMessage : kDetectedMessage;
    } else if (info.custom_binary_path) {
        info.status = "missing";
        info.installed = present;
        info.status_message = kCustomMissingMessage;
    } else if (present) {
        info.installed = true;
        info.status = info.mcp_configured ? "ready" : "detected";
        info.status_message = info.mcp_configured ? kReadyMessage : kDetectedMessage;
    } else {
        info.status = "missing";
        info.installed = false;
        info.status_message = fmt::format("未在 PATH 中检测到，可安装或手动指定路径（{}）", spec.install_hint);
    }
    if (tool) info.resolved_binary_path = display_path(*tool);
    else if (presence) info.resolved_binary_path = display_path(*presence);
    info.cli_register_command = build_cli_register_command(spec.id, companion_text);
    return info;
}

bool json_container_has_bridge(const std::string& text_in, const char* container) {
    try {
        const codec::ojson doc = codec::parse_text(text_in, nullptr);
        if (!doc.is_object()) return false;
        const auto it = doc.find(container);
        return it != doc.end() && it->is_object() && it->contains(kBridgeServerKey);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::span<const CliProviderSpec> cli_provider_table() { return provider_rows(); }

const CliProviderSpec* find_cli_provider(std::string_view id) {
    for (const CliProviderSpec& row : provider_rows())
        if (row.id == id) return &row;
    return nullptr;
}

std::pair<fs::path, std::string> resolve_client_config_target(std::string_view client_id) {
    const CliProviderSpec* spec = find_cli_provider(client_id);
    if (!spec) throw AppError(fmt::format("不支持的 AI 客户端标识：{}", client_id));
    const auto home = client_home_folder();
    if (!home) throw AppError("无法读取 HOME 目录");
    fs::path path;
    if (client_id == "claude_code") path = *home / ".claude.json";
    else if (client_id == "codex") path = *home / ".codex" / "config.toml";
    else if (client_id == "gemini_cli") path = *home / ".gemini" / "settings.json";
    else if (client_id == "opencode") path = *home / ".config" / "opencode" / "opencode.json";
    else if (client_id == "cursor") path = *home / ".cursor" / "mcp.json";
    else if (client_id == "antigravity") path = *home / ".gemini" / "antigravity" / "mcp_config.json";
    else if (client_id == "claude_desktop") path = *client_presence_folder(client_id) / "claude_desktop_config.json";
    else path = *home / ".codeium" / "windsurf" / "mcp_config.json";
    return {path, std::string(spec->name)};
}

std::optional<fs::path> client_presence_folder(std::string_view client_id) {
    if (client_id != "claude_desktop") return std::nullopt;
    if (auto config = client_xdg_config_folder()) return *config / "Claude";
    return std::nullopt;
}

bool detect_mcp_configured(std::string_view client_id, const fs::path& config_path) {
    std::string content;
    try {
        content = read_file_bytes(config_path, kClientConfigMaxBytes);
    } catch (const std::exception&) {
        return false;
    }
    if (client_id == "codex") {
        std::string_view rest = content;
        while (!rest.empty()) {
            const std::size_t nl = rest.find('\n');
            const std::string_view line = text::trim(rest.substr(0, nl));
            if (line == "[mcp_servers.brevonix]" || line == "[mcp_servers.\"brevonix\"]" ||
                line == "[mcp_servers.'brevonix']")
                return true;
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
        return false;
    }
    return json_container_has_bridge(content, client_id == "opencode" ? "mcp" : "mcpServers");
}

std::optional<std::string> build_cli_register_command(std::string_view client_id, const std::string& companion_path) {
    if (client_id == "claude_code") return fmt::format("claude mcp add --scope user brevonix -- \"{}\"", companion_path);
    if (client_id == "gemini_cli") return fmt::format("gemini mcp add brevonix \"{}\"", companion_path);
    if (client_id == "codex") return fmt::format("codex mcp add brevonix -- \"{}\"", companion_path);
    return std::nullopt;
}

std::vector<LocalCliProviderInfo> discover_local_cli_providers(const McpSettings& settings,
                                                               const fs::path& companion_path) {
    const std::string companion_text = display_path(companion_path);
    const auto rows = cli_provider_table();
    std::vector<std::optional<LocalCliProviderInfo>> found(rows.size());
    {
        std::vector<std::jthread> workers;
        workers.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::optional<LocalCliProviderOverride> over;
            if (auto it = settings.cli_overrides.find(std::string(rows[i].id)); it != settings.cli_overrides.end())
                over = it->second;
            workers.emplace_back([&found, &rows, &companion_text, i, over = std::move(over)] {
                try {
                    found[i] = probe_provider(rows[i], over, companion_text);
                } catch (...) {
                    // a probe that failed as a whole is left out of the list
                }
            });
        }
    }
    std::vector<LocalCliProviderInfo> out;
    out.reserve(rows.size());
    for (auto& info : found)
        if (info) out.push_back(std::move(*info));
    return out;
}

}  // namespace brevonix::mcp_host
