#pragma once
// The desktop's file tags of a stored file, kept in the `user.xdg.tags` extended attribute
// (a comma-separated list), mirrored from the asset's tags when the user asks for it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::perf_cache {

inline constexpr std::size_t kMaxFileTags = 20;

// The names as they go onto the file: trimmed, blank ones dropped, the first 20 in the given
// order (duplicates kept).
std::vector<std::string> prepare_file_tags(const std::vector<std::string>& tags);

// Writes the prepared names as the file's tags, or removes the attribute when none remain.
// Succeeds without touching anything when the file does not exist or its file system keeps
// no user attributes. Gives the system's text when the attribute cannot be written.
std::optional<std::string> sync_macos_finder_tags(const std::filesystem::path& file,
                                                  const std::vector<std::string>& tags);

}  // namespace brevonix::perf_cache
