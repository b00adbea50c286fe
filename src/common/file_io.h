#pragma once
#include <filesystem>
#include <string>

namespace brevonix {

// The whole content of a file; throws IoError naming the path when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace brevonix
