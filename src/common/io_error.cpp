#include "common/io_error.h"

#include <cstring>
#include <fmt/format.h>

namespace brevonix {

std::string os_error_text(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* msg = strerror_r(err, buf, sizeof buf);
    return fmt::format("{} (os error {})", msg, err);
}

IoError IoError::from_errno(int err) { return IoError(err, os_error_text(err)); }

IoError IoError::at_path(int err, const std::filesystem::path& path) {
    return IoError(err, fmt::format("{} at path \"{}\"", os_error_text(err), path.string()));
}

IoError IoError::from_filesystem(const std::filesystem::filesystem_error& e) {
    return from_errno(e.code().value());
}

}  // namespace brevonix
