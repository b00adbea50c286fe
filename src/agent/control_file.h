#pragma once
// `control.json`: how the companion agent-bridge program finds the running studio (its
// port, the per-start token, the open vault). Owner-only; deleted at exit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brevonix::mcp_host {

// Throws IoError when the file cannot be written.
void write_control_file(const std::filesystem::path& config_dir, std::uint16_t port, const std::string& mcp_token,
                        const std::optional<std::filesystem::path>& vault_root);
// Deletes the file; a missing file or any other failure is ignored.
void remove_control_file(const std::filesystem::path& config_dir);

std::filesystem::path control_file_path(const std::filesystem::path& config_dir);

}  // namespace brevonix::mcp_host
