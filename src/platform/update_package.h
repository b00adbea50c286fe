#pragma once
// Unpacking an update package and putting it in place of the program folder. Every entry is
// judged before anything is written: relative paths without "." or ".." steps, regular files,
// folders and symbolic links only, links whose target is relative and never climbs, no entry
// inside a link, no entry twice, and caps on the count, each size and the whole.
#include <cstdint>
#include <filesystem>

namespace brevonix::platform {

struct UnpackLimits {
    std::uint64_t max_entries = 50'000;
    std::uint64_t max_entry_bytes = 1ull << 30;
    std::uint64_t max_total_bytes = 4ull << 30;
    std::size_t max_path_bytes = 1024;
};

// Unpacks the gzip tarball readable at `fd` (from its start) into `target`, an empty folder.
// Throws UpdaterError naming the refused entry; what was written stays for the caller to remove.
void unpack_update_tarball(int fd, const std::filesystem::path& target, const UnpackLimits& limits = {});

// Exchanges the folders `staged` and `program_folder` in one rename (both on one file system),
// so that the program folder is the old one or the new one, never neither; afterwards
// `staged` holds the old program, which is removed. Throws UpdaterError when the exchange fails.
void swap_in_program_folder(const std::filesystem::path& staged, const std::filesystem::path& program_folder);

}  // namespace brevonix::platform
