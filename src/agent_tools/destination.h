#pragma once
// Where an agent may have the studio write: an absolute path outside the vault folder. A
// relative path would resolve against the process's working folder, and a path inside the
// vault could replace a stored original.
#include <filesystem>
#include <string_view>

namespace brevonix::mcp_host {

// The path, dot segments removed. Throws ToolError "INVALID_INPUT" when it is not absolute,
// holds a NUL byte, or lies in the vault (links followed as far as they exist).
std::filesystem::path checked_destination(const std::filesystem::path& vault_root, std::string_view text,
                                          std::string_view key);

}  // namespace brevonix::mcp_host
