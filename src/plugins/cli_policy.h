#pragma once
// Which local command-line tools a plug-in may run, and where they are found: a fixed
// allow-list, names that are refused whatever folder they sit in, a fixed set of search
// folders (the user's PATH is never read), paths the user registered for a tool, and the
// check that an interpreter's script stays inside the plug-in folder. Keeps no state.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::plugins {

// In the order of every detection result: the plain tools, then the two interpreters.
inline constexpr std::array<std::string_view, 13> kAllowedCliTools = {
    "ffmpeg",  "ffprobe", "sips",  "qlmanage",        "magick",  "convert", "exiftool",
    "cwebp",   "realesrgan-ncnn-vulkan", "upscayl-bin", "open-artifact", "python3", "node"};

// Shells, privilege, network and scripting tools, and tools that delete files or change
// their permissions.
inline constexpr std::array<std::string_view, 24> kDeniedCliTools = {
    "sh",   "su",   "rm",   "dd",   "nc",   "zsh",  "csh",  "ksh",   "ssh",   "scp",   "bash",  "dash",
    "fish", "tcsh", "sudo", "doas", "mkfs", "curl", "wget", "ncat",  "rmdir", "chmod", "chown", "osascript"};

// The folders searched, in this order; missing ones are passed over.
inline constexpr std::string_view kSafeCliSearchPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin";

using CustomCliPaths = std::map<std::string, std::string>;

struct DetectedCliTool {
    static constexpr std::string_view kRecordName = "DetectedCliTool";
    std::string name;
    bool available = false;
    std::optional<std::string> resolved_path;

    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.req("available", available);
        f.req("resolved_path", resolved_path);
    }
};

// The name, trimmed and with ASCII letters lowered, is one of the denied names. "" is not.
bool is_hard_denied_name(std::string_view name);

// `name` in the first safe folder that holds it as a regular file (links followed), as
// found. For "open-artifact" and "node" only, then the per-user tool folders under HOME
// (version managers, ".local/bin", the newest ".nvm/versions/node/*/bin" by byte order of
// the version name first), as canonical paths whose file name is not denied. A name with a
// slash, a backslash or ".." finds nothing.
std::optional<std::filesystem::path> resolve_binary_in_safe_path(std::string_view name);

// A path the user registers for an allow-listed tool. Returns the canonical path; throws
// AppError: "安全策略禁止登记高危命令：{}" (denied name, any letter case),
// "仅允许为受控工具白名单登记自定义路径（不支持 '{}'）", "自定义工具路径必须为绝对路径",
// "找不到指定可执行文件：{}", "指定路径不是可执行文件", "安全策略禁止指向高危解释器：{}"
// (the canonical file's name is denied).
std::filesystem::path validate_custom_cli_path(std::string_view tool_name, std::string_view path);

// The registered path of exactly `name` when it still validates, else the safe search.
std::optional<std::filesystem::path> resolve_binary_with_custom(std::string_view name, const CustomCliPaths& custom);

// One entry per allow-listed tool, in allow-list order; never fails.
std::vector<DetectedCliTool> detect_available_cli_tools_with_custom(const CustomCliPaths& custom);

struct ResolvedCli {
    std::filesystem::path binary;
    std::optional<std::filesystem::path> script;  // canonical; only for the interpreters
};

// The program a plug-in action names (a bare allow-listed tool name), and for "python3" and
// "node" the canonical script inside the plug-in folder. Throws AppError with the first
// failing check: "Security Policy: binary '{}' is strictly forbidden for plugins",
// "Security Policy: binary '{}' must be a bare allowlisted tool name",
// "Binary '{}' is not in Brev's allowlisted local CLI tools",
// "Security Policy: '{}' requires a static scriptPath inside the plugin directory",
// "Unsafe plugin script path: {}", "Failed canonicalizing plugin dir: {}",
// "Plugin script not found ({}): {}", "Security Policy: script escapes plugin directory
// boundary", "Tool '{}' is not installed on this machine".
ResolvedCli validate_and_resolve_cli_with_custom(std::string_view binary, const std::filesystem::path& plugin_dir,
                                                 const std::optional<std::string>& script_path,
                                                 const CustomCliPaths& custom);

}  // namespace brevonix::plugins
