#pragma once
// One run of an approved plug-in action: the tool resolved under the tool policy, started in
// a process group of its own with a cleared environment and no input, its output read with a
// cap and its time bounded.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "plugins/cli_policy.h"

namespace brevonix::plugins {

inline constexpr std::uint64_t kDefaultCliTimeoutMs = 30'000;
inline constexpr std::uint64_t kMinCliTimeoutMs = 1'000;
inline constexpr std::uint64_t kMaxCliTimeoutMs = 180'000;
inline constexpr std::size_t kCliOutputCap = 262'144;

struct CliExecutionRequest {
    std::string plugin_id;
    std::string plugin_name;
    std::string action_id;
    std::string action_label;
    std::string binary;
    std::optional<std::string> script_path;
    std::vector<std::string> args;
    std::uint64_t timeout_ms = kDefaultCliTimeoutMs;
};

struct CliExecutionOutput {
    static constexpr std::string_view kRecordName = "CliExecutionOutput";
    std::int32_t exit_code = 0;  // -1 when a signal ended the process
    std::string stdout_text;
    std::string stderr_text;
    std::string resolved_binary;

    template <class F>
    void fields(F& f) {
        f.req("exit_code", exit_code);
        f.req("stdout", stdout_text);
        f.req("stderr", stderr_text);
        f.req("resolved_binary", resolved_binary);
    }
};

// The time-out a run really gets: raised to 1,000 ms, lowered to 180,000 ms.
std::uint64_t clamp_cli_timeout(std::uint64_t requested_ms);

// PATH of the child: the program's folder (unless one of the safe folders), the safe
// folders as one entry, then the folders of the registered tools not already listed.
std::string cli_search_path(const std::filesystem::path& program, const CustomCliPaths& custom);

// The child's whole environment: PATH, LANG=en_US.UTF-8, and HOME, USER and
// RAZI_RUVUVUVA_HOME copied from this process when set to valid, non-blank text.
std::vector<std::string> cli_child_environment(const std::filesystem::path& program, const CustomCliPaths& custom);

// Resolves, starts and awaits the run. The child's input is /dev/null and its working
// folder this process's; each stream keeps at most its first 262,144 bytes (the rest is
// read and dropped), decoded as UTF-8 with bad bytes replaced and cut on a character
// boundary. Throws AppError: the tool policy's messages, "Null byte rejected in CLI
// arguments", "Failed spawning {}: {}", "CLI action timed out after {}ms" (the clamped
// time; the child's whole process group is killed then).
CliExecutionOutput execute_approved_cli_action_with_custom(const CliExecutionRequest& request,
                                                           const std::filesystem::path& plugin_dir,
                                                           const CustomCliPaths& custom);

}  // namespace brevonix::plugins
