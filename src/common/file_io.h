#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brevonix {

// The whole content of a file; throws IoError naming the path when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// The whole content of the file `name` in the open folder `dir_fd`; nothing when it cannot be
// opened or read.
std::optional<std::string> read_file_bytes_at(int dir_fd, const char* name);

// Raises the soft limit of open files to the hard limit (a program started under a soft
// limit of 1,024 would otherwise run out of descriptors with a few hundred connections).
// Returns the soft limit now in force. Never fails: a refused raise keeps the limit.
std::uint64_t raise_open_file_limit();

// The soft limit of open files in force.
std::uint64_t open_file_limit();

}  // namespace brevonix
