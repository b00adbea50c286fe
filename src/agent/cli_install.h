#pragma once
// Registering the bridge through an agent client's own command line ("mcp add"), and the
// `brevonix` link in ~/.local/bin that points at the companion program.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevonix::mcp_host {

inline constexpr std::chrono::milliseconds kCliRegisterTimeout{8000};

struct LocalCliRegisterResult {
    static constexpr std::string_view kRecordName = "LocalCliRegisterResult";
    std::string provider_id;
    bool ok = false;
    std::string method = "cli";
    std::string message;
    std::optional<std::string> output;

    template <class F>
    void fields(F& f) {
        f.req("provider_id", provider_id);
        f.req("ok", ok);
        f.req("method", method);
        f.req("message", message);
        f.opt("output", output);
    }
};

// Runs the client's "mcp add" with the companion's path. A tool that ran and failed is a
// result with ok false; everything before that throws AppError with a plain text.
LocalCliRegisterResult run_local_cli_mcp_register(const std::filesystem::path& config_dir, std::string_view client_id);

// HOME/.local/bin/brevonix; nothing when HOME is unset or blank.
std::optional<std::filesystem::path> resolve_cli_symlink_target();

struct CliInstallState {
    std::optional<std::string> symlink_path;
    bool installed = false;
    bool in_path = false;
};
CliInstallState check_cli_install_state(const std::filesystem::path& companion_path);

// Puts the link in place (replacing only a symbolic link found there). Returns the link's
// path as text and whether its folder is on PATH. Throws AppError with a StructuredError.
std::pair<std::string, bool> install_brevonix_cli_symlink(const std::filesystem::path& companion_path);

}  // namespace brevonix::mcp_host
