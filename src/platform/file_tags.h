#pragma once
// The desktop's file tags of a stored file, kept in the `user.xdg.tags` extended attribute
// (a comma-separated list), mirrored from the asset's tags when the user asks for it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::perf_cache {

// Writes the names as the file's tags, or removes the attribute when there are none. Does
// nothing when the file does not exist. Gives the system's text when the attribute cannot
// be written.
std::optional<std::string> sync_macos_finder_tags(const std::filesystem::path& file,
                                                  const std::vector<std::string>& tags);

}  // namespace brevonix::perf_cache
