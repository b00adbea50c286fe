#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace brevonix {

// The whole content of a file; throws IoError naming the path when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// The whole content of the file `name` in the open folder `dir_fd`; nothing when it cannot be
// opened or read.
std::optional<std::string> read_file_bytes_at(int dir_fd, const char* name);

}  // namespace brevonix
