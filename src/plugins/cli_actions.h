#pragma once
// Approved plug-in actions: after the user approved (or trusted) a plug-in's declared
// command-line action, the action runs on the target assets as a bridge script, a built-in
// tool template or a bare tool, and what it produced becomes new versions. Also the commands
// that list the local tools and register a tool's path.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "plugins/cli_launch.h"

namespace brevonix {
class SharedState;
namespace app {
class CommandTable;
}
}  // namespace brevonix

namespace brevonix::plugins {

struct ApprovedCliAction {
    std::string plugin_id;
    std::string action_id;
    std::optional<std::string> asset_id;
    std::optional<std::vector<std::string>> asset_ids;
    std::optional<codec::json> action_params;
    bool trust_permanently = false;
};

// The assets a run works on: `asset_ids` trimmed, without blanks and repeats; else
// `asset_id` trimmed when not blank; else the plug-in selection as stored.
std::vector<std::string> cli_target_assets(const std::optional<std::vector<std::string>>& asset_ids,
                                           const std::optional<std::string>& asset_id,
                                           const std::vector<std::string>& selection);

// A built-in tool's command line for one input file: "ffmpeg" (a looping GIF), "magick" and
// "cwebp" (WebP), "sips" (a 2048-pixel PNG); none for other tools. The output is
// `out_dir`/"{asset id}_{suffix}".
struct ToolTemplate {
    std::filesystem::path output;
    std::vector<std::string> args;
};
std::optional<ToolTemplate> builtin_tool_template(const std::string& binary, const std::string& asset_id,
                                                  const std::filesystem::path& input,
                                                  const std::filesystem::path& out_dir);

// Runs one approved action to its end. Throws AppError: "插件未启用", the token's refusal,
// "未声明的 CLI 动作：{}", "请先打开一个翠隼资产库后再执行插件桥接脚本", "找不到资产: {}",
// the index's text, and the launcher's messages. A completed run is a result whatever its
// exit code; only exit code 0 stores what it produced.
CliExecutionOutput execute_approved_cli_action(SharedState& state, const ApprovedCliAction& action);

// cmd_list_cli_tools, cmd_set_custom_cli_path, cmd_execute_approved_cli_action.
void register_cli_commands(app::CommandTable& table);

}  // namespace brevonix::plugins
