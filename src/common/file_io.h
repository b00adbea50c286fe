#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace brevonix {

// A file opened for reading by name, with what fstat said of it right after the open.
struct OpenedFile {
    UniqueFd fd;
    struct stat st {};
};

inline constexpr std::uint64_t kNoReadLimit = std::numeric_limits<std::uint64_t>::max();

// Opens a named file for reading without ever waiting on it. A path holding a NUL is refused
// (the system would be handed a shorter path, naming another file); the open is non-blocking,
// so a FIFO without a writer cannot hold the thread; and anything but a regular file (a FIFO,
// a device, a socket, a folder, followed through a link too) is refused before a byte is read.
// Throws IoError naming the path.
OpenedFile open_regular_file(const std::filesystem::path& path);

// The same for `name` in the open folder `dir_fd`; nothing when it cannot be opened or is not
// a regular file.
std::optional<OpenedFile> open_regular_file_at(int dir_fd, const char* name);

// The whole content of an opened file: the size fstat gave at the open and not a byte more,
// so a file that keeps growing is never read without end. A file that grew, shrank or was
// written to while it was read fails with EAGAIN ("changed while it was read"), as does one
// larger than `max_bytes` with EFBIG. Throws IoError naming `path`.
std::string read_opened_file(OpenedFile& file, const std::filesystem::path& path,
                             std::uint64_t max_bytes = kNoReadLimit);

// True when the opened file still has the size and modification time it had at the open.
bool unchanged_since_open(const OpenedFile& file);

// The whole content of a named file, opened and read by the rules above; throws IoError naming
// the path when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes = kNoReadLimit);

// The whole content of the file `name` in the open folder `dir_fd`; nothing when it cannot be
// opened or read, or is not a regular file.
std::optional<std::string> read_file_bytes_at(int dir_fd, const char* name, std::uint64_t max_bytes = kNoReadLimit);

// The error for a path that holds a NUL character, when one is found; for callers that refuse
// such paths before they reach the file system by other means.
std::optional<std::string> nul_in_path_error(const std::filesystem::path& path);

// Raises the soft limit of open files to the hard limit (a program started under a soft
// limit of 1,024 would otherwise run out of descriptors with a few hundred connections).
// Returns the soft limit now in force. Never fails: a refused raise keeps the limit.
std::uint64_t raise_open_file_limit();

// The soft limit of open files in force.
std::uint64_t open_file_limit();

}  // namespace brevonix
