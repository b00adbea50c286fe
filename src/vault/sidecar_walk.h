#pragma once
// Finding the `meta.json` sidecars of a vault: a depth-first walk with an explicit stack
// that follows links to folders, never enters folders named "working" (work files of
// image operations) and never enters the same folder twice, so a link back to an ancestor
// cannot make it endless.
#include <filesystem>
#include <vector>

namespace brevonix::vault {

inline constexpr std::string_view kWorkingFolderName = "working";

// Every file named exactly "meta.json" below the folder, in discovery order. Folders and
// entries that cannot be read are skipped. Never fails.
std::vector<std::filesystem::path> collect_all_meta_sidecars(const std::filesystem::path& folder);

// The same walk, stopping at the first sidecar.
bool contains_any_meta_sidecar(const std::filesystem::path& folder);

}  // namespace brevonix::vault
