#include "agent/cli_install.h"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

#include "agent/cli_tools.h"
#include "agent/client_discovery.h"
#include "agent/mcp_settings.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

bool same_components(const fs::path& a, const fs::path& b) {
    std::vector<fs::path> ca;
    std::vector<fs::path> cb;
    for (const auto& part : a)
        if (!part.empty()) ca.push_back(part);
    for (const auto& part : b)
        if (!part.empty()) cb.push_back(part);
    return ca == cb;
}

[[noreturn]] void fail_install(std::string message, std::optional<std::string_view> next = std::nullopt) {
    StructuredError e = StructuredError::make(BrevonixErrorCode::IoFailed, std::move(message));
    if (next) e = std::move(e).with_next(*next);
    throw AppError(std::move(e));
}

}  // namespace

LocalCliRegisterResult run_local_cli_mcp_register(const fs::path& config_dir, std::string_view client_id) {
    const CliProviderSpec* spec = find_cli_provider(client_id);
    if (!spec) throw AppError(fmt::format("不支持的本地 CLI 标识：{}", client_id));
    if (!spec->supports_cli_register)
        throw AppError(fmt::format("{} 请使用下方「预览并写入配置」方式完成安全接入", spec->name));
    const McpSettings settings = load_mcp_settings(config_dir);
    std::optional<std::string> custom;
    if (auto it = settings.cli_overrides.find(std::string(client_id)); it != settings.cli_overrides.end())
        custom = it->second.binary_path;
    const auto tool = resolve_local_cli_binary(spec->binary_names, custom);
    if (!tool) throw AppError(fmt::format("未检测到 {} 可执行文件，请先安装或指定自定义二进制路径", spec->name));
    const std::string companion = display_path(resolve_mcp_binary_path());
    std::vector<std::string> args;
    if (client_id == "claude_code") args = {"mcp", "add", "--scope", "user", "brevonix", "--", companion};
    else if (client_id == "gemini_cli") args = {"mcp", "add", "brevonix", companion};
    else args = {"mcp", "add", "brevonix", "--", companion};
    const CommandRun run = run_command_with_timeout(*tool, args, kCliRegisterTimeout);
    LocalCliRegisterResult result;
    result.provider_id = std::string(client_id);
    result.ok = run.exit_code == 0;
    result.message = result.ok ? fmt::format("已通过 {} CLI 完成翠隼 MCP 注册", spec->name)
                               : fmt::format("{} CLI 返回退出码 {}（若提示已存在或版本差异，可点击「预览并写入配置」安全合并）",
                                             spec->name, run.exit_code);
    std::string output = run.stdout_text;
    if (!run.stderr_text.empty()) {
        if (!output.empty()) output += '\n';
        output += run.stderr_text;
    }
    if (!output.empty()) result.output = std::move(output);
    return result;
}

std::optional<fs::path> resolve_cli_symlink_target() {
    const char* home = std::getenv("HOME");
    if (!home || text::trim(home).empty()) return std::nullopt;
    return fs::path(home) / ".local" / "bin" / "brevonix";
}

CliInstallState check_cli_install_state(const fs::path& companion_path) {
    CliInstallState state;
    const auto link = resolve_cli_symlink_target();
    if (!link) return state;
    state.symlink_path = display_path(*link);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(*link, ec))) {
        const fs::path target = fs::read_symlink(*link, ec);
        state.installed = !ec && same_components(target, companion_path);
    }
    if (!state.installed) state.installed = fs::is_regular_file(*link, ec);
    if (const char* path = std::getenv("PATH"); path && text::is_valid_utf8(path)) {
        std::string_view rest = path;
        const fs::path folder = link->parent_path();
        while (true) {
            const std::size_t colon = rest.find(':');
            if (same_components(fs::path(std::string(rest.substr(0, colon))), folder) && colon != 0) {
                state.in_path = true;
                break;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return state;
}

std::pair<std::string, bool> install_brevonix_cli_symlink(const fs::path& companion_path) {
    std::error_code ec;
    if (!fs::is_regular_file(companion_path, ec))
        fail_install(fmt::format("未找到伴侣命令行二进制文件：{}", display_path(companion_path)),
                     "Build the brevonix-mcp companion program (or reinstall Brevonix), then retry the CLI install.");
    const auto link = resolve_cli_symlink_target();
    if (!link) fail_install("无法解析用户 HOME 目录");
    const fs::path folder = link->parent_path();
    fs::create_directories(folder, ec);
    if (ec) fail_install(fmt::format("无法创建目录 {}：{}", display_path(folder), ec.message()));
    const fs::file_status existing = fs::symlink_status(*link, ec);
    if (fs::is_symlink(existing)) {
        fs::remove(*link, ec);
    } else if (fs::exists(existing)) {
        // A file of the user's own under our name is theirs: never replaced.
        fail_install(fmt::format("创建软链接 {} 失败：{}", display_path(*link), "该位置已有一个不是软链接的文件，请先自行移走"));
    }
    fs::create_symlink(companion_path, *link, ec);
    if (ec) fail_install(fmt::format("创建软链接 {} 失败：{}", display_path(*link), ec.message()));
    return {display_path(*link), check_cli_install_state(companion_path).in_path};
}

}  // namespace brevonix::mcp_host
