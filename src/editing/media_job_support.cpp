/*
 * Holds the groundwork for ffmpeg jobs: a work folder tied to an object's lifetime, the hand-over
 * of a finished file with that folder, and the text forms of paths and times in arguments.
 * Ownership of the folder moves from the job to its result, and whichever object holds the path
 * last deletes it.
 */
#include "editing/media_job_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fmt/format.h>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "media/media_probe.h"
#include "media_tasks/progress_runner.h"

namespace brevonix::vault_editing {

namespace fs = std::filesystem;

MediaWorkDir::MediaWorkDir(std::string_view error_template, const fs::path& parent) {
    const auto fail = [&](int err) {
        return AppError(fmt::vformat(error_template, fmt::make_format_args(IoError::from_errno(err).what())));
    };
    std::string pattern;
    if (parent.empty()) {
        pattern = (fs::temp_directory_path() / "brevonix-edit-XXXXXX").string();
    } else {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) throw fail(ec.value());
        pattern = (parent / (std::string(media::kAtomicTempPrefix) + "edit-XXXXXX")).string();
    }
    // `mkdtemp` replaces the X's inside `pattern` itself, so the string holds the real name
    // afterwards. `path_` is set only on success.
    if (!::mkdtemp(pattern.data())) throw fail(errno);
    path_ = pattern;
}

MediaWorkDir::~MediaWorkDir() {
    // A moved-from object has an empty path and must not delete the folder its successor now owns.
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

RenderedFile finished_output(MediaWorkDir&& folder, const fs::path& file, std::string_view error_template) {
    struct stat st {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The error is saved before `close`, which could overwrite `errno`. Anything other than a
    // regular file is reported as EISDIR.
    const int err = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
    if (fd >= 0) ::close(fd);
    if (err != 0)
        throw AppError(fmt::vformat(error_template, fmt::make_format_args(IoError::at_path(err, file).what())));
    // The folder is moved only here, so after a throw above the caller still owns it.
    return RenderedFile{std::move(folder), file};
}

fs::path require_ffmpeg() {
    auto ffmpeg = media_multimodal::find_media_binary("ffmpeg");
    if (!ffmpeg) throw AppError(errors::err_ffmpeg_missing());
    return *ffmpeg;
}

std::string path_text(const fs::path& path) { return text::from_utf8_lossy(path.native()); }

void append_local_input(std::vector<std::string>& args, const fs::path& path) {
    args.insert(args.end(), {"-protocol_whitelist", "file,pipe", "-i", path_text(path)});
}

std::string shortest_seconds(std::uint64_t ms) {
    char buf[64];
    // Without a precision argument `to_chars` writes the shortest exact form: 1500 gives "1.5",
    // 2000 gives "2".
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(ms) / 1000.0, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

bool is_cancellation(const std::exception& e) {
    return std::string_view(e.what()) == media_tasks::kTaskCancelledText;
}

}  // namespace brevonix::vault_editing
