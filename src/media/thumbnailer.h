#pragma once
// Our stand-in for the system's document thumbnailer: a helper program run as a child
// process (its decoders stay out of the studio's process) and its work.
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace brevonix::platform {

// $BREVONIX_THUMBNAILER when set, else "brevonix-thumbnailer" beside this executable.
std::filesystem::path thumbnailer_program();

// Runs the helper with "-t -s <size> -o <out_dir> <file>", checking every 40 ms; kills it and
// everything it started at the deadline. True when it exited with status 0 in time.
bool run_thumbnailer(const std::filesystem::path& file, std::uint32_t size, const std::filesystem::path& out_dir,
                     std::chrono::milliseconds deadline);

// The helper's work: "<file name>.png" in out_dir, at most size pixels a side, from the
// picture an OOXML or ODF package carries, the first frame of a video, or the image or PDF
// first page itself. False when none can be made.
bool make_file_thumbnail(const std::filesystem::path& file, std::uint32_t size, const std::filesystem::path& out_dir);

}  // namespace brevonix::platform
