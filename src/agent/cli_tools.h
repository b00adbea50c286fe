#pragma once
// Finding and running the command-line tools of agent clients: the folders searched (PATH,
// fixed system folders and the usual per-user tool folders), the lookup of one tool, a runner
// with a controlled environment and a deadline, and the version probe.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::mcp_host {

// The time a version probe may take.
inline constexpr std::chrono::milliseconds kVersionProbeTimeout{1200};
// Bytes kept of each output stream of a tool; the rest is read and dropped.
inline constexpr std::size_t kToolOutputCap = 256 * 1024;

// A path as text, invalid UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The ordered folders searched for agent tools, without duplicates (equal by components).
// Computed afresh from PATH, HOME and the nvm folder on every call; never fails.
std::vector<std::filesystem::path> collect_cli_search_dirs();

// A regular file (links followed) with at least one execute bit.
bool is_executable_candidate(const std::filesystem::path& path);

// The custom path when one is given (a leading "~/" expanded from HOME) and it is an
// executable file; otherwise the first executable found for the names, each name in every
// folder before the next name. Nothing when none is found.
std::optional<std::filesystem::path> resolve_local_cli_binary(const std::vector<std::string>& names,
                                                              const std::optional<std::string>& custom_path);

struct CommandRun {
    std::string stdout_text;  // UTF-8 with replacement, trimmed
    int exit_code = 0;        // -1 when ended by a signal
    std::string stderr_text;
};

// Runs the tool with PATH set to the search folders (its own folder first when they miss it),
// NO_COLOR=1, no input and both outputs captured while it runs. Throws AppError with
// "无法启动进程 {}：{}" or "命令检测超时（>{}ms）"; no child is left running after a throw.
CommandRun run_command_with_timeout(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout);

// "v1.2.3" from the first line of a tool's version text, else that line's first 36 characters.
std::string extract_clean_version(std::string_view text);

// The tool's answer to "--version" within 1200 ms; nothing on any failure or empty output.
std::optional<std::string> probe_cli_version(const std::filesystem::path& tool);

}  // namespace brevonix::mcp_host
