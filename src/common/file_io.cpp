#include "common/file_io.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "common/io_error.h"
#include "common/text.h"

namespace brevonix {

namespace {

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer; it does not change
// how a regular file reads. O_NOCTTY: a terminal named by mistake must not become ours.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a plain file";
}

IoError not_regular(mode_t mode, const std::filesystem::path& path) {
    return IoError(S_ISDIR(mode) ? EISDIR : EINVAL,
                   fmt::format("\"{}\" is {}, not a regular file", text::from_utf8_lossy(path.native()), kind_of(mode)));
}

IoError changed_while_read(const std::filesystem::path& path) {
    return IoError(EAGAIN, fmt::format("\"{}\" changed while it was read", text::from_utf8_lossy(path.native())));
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::optional<std::string> nul_in_path_error(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    if (raw.find('\0') == std::string::npos) return std::nullopt;
    std::string shown;
    for (char c : raw) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return fmt::format("the path \"{}\" holds a NUL character, so it names no file", text::from_utf8_lossy(shown));
}

OpenedFile open_regular_file(const std::filesystem::path& path) {
    if (auto nul = nul_in_path_error(path)) throw IoError(EINVAL, *nul);
    OpenedFile out;
    out.fd.reset(::open(path.c_str(), kReadFlags));
    if (!out.fd) {
        const int err = errno;
        // A socket cannot be opened at all (ENXIO): say what it is rather than what open said.
        struct stat st {};
        if (err != ENOENT && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw not_regular(st.st_mode, path);
        throw IoError::at_path(err, path);
    }
    if (::fstat(out.fd.get(), &out.st) != 0) throw IoError::at_path(errno, path);
    if (!S_ISREG(out.st.st_mode)) throw not_regular(out.st.st_mode, path);
    return out;
}

std::optional<OpenedFile> open_regular_file_at(int dir_fd, const char* name) {
    OpenedFile out;
    out.fd.reset(::openat(dir_fd, name, kReadFlags));
    if (!out.fd || ::fstat(out.fd.get(), &out.st) != 0 || !S_ISREG(out.st.st_mode)) return std::nullopt;
    return out;
}

std::string read_opened_file(OpenedFile& file, const std::filesystem::path& path, std::uint64_t max_bytes) {
    const auto size = static_cast<std::uint64_t>(file.st.st_size);
    if (size > max_bytes)
        throw IoError(EFBIG, fmt::format("\"{}\" is larger than the {} bytes it may hold",
                                         text::from_utf8_lossy(path.native()), max_bytes));
    std::string out(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(file.fd.get(), out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw IoError::at_path(errno, path);
        if (n == 0) throw changed_while_read(path);  // it shrank
        got += static_cast<std::size_t>(n);
    }
    // One byte past the size fstat gave tells a file that is still being written from one
    // that is complete; the second fstat catches a rewrite in place of the same length.
    char probe = 0;
    ssize_t more;
    do {
        more = ::pread(file.fd.get(), &probe, 1, static_cast<off_t>(got));
    } while (more < 0 && errno == EINTR);
    if (more < 0) throw IoError::at_path(errno, path);
    if (more > 0 || !unchanged_since_open(file)) throw changed_while_read(path);
    return out;
}

bool unchanged_since_open(const OpenedFile& file) {
    struct stat now {};
    return ::fstat(file.fd.get(), &now) == 0 && now.st_size == file.st.st_size &&
           same_time(now.st_mtim, file.st.st_mtim);
}

std::string read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
    OpenedFile file = open_regular_file(path);
    return read_opened_file(file, path, max_bytes);
}

std::optional<std::string> read_file_bytes_at(int dir_fd, const char* name, std::uint64_t max_bytes) {
    auto file = open_regular_file_at(dir_fd, name);
    if (!file) return std::nullopt;
    try {
        return read_opened_file(*file, name, max_bytes);
    } catch (const IoError&) {
        return std::nullopt;
    }
}

std::uint64_t raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return open_file_limit();
}

std::uint64_t open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace brevonix
