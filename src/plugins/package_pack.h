#pragma once
// Packing a plug-in folder under development into a package the installer accepts.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace brevonix::plugins {

// The names packing leaves out at any depth (".git", "node_modules", ".DS_Store"); the
// developer folder watcher does not watch folders of these names either.
bool left_out_of_pack(std::string_view name);

// Checks the folder's manifest, then writes `dest_zip` (its folder created when missing): one
// deflated entry per regular file, named by its slash-separated path below `src_dir` and
// dated 1980-01-01 00:00, no folder entries, leaving out ".git", "node_modules" and
// ".DS_Store" at any depth. Folders reached through symbolic links are not entered, so a link
// back up the tree cannot make the walk endless. Returns the number of files packed; throws
// AppError.
std::size_t pack_plugin_dir_to_zip(const std::filesystem::path& src_dir, const std::filesystem::path& dest_zip);

}  // namespace brevonix::plugins
