#include "platform/trash.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

#include "common/atomic_write.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"
#include "common/unique_fd.h"

namespace brevonix::watch_folders {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoHome = "无法定位用户主目录";
constexpr const char* kBadName = "无效文件名";
constexpr int kTrashNameAttempts = 1000;

enum class TrashPlaced { Done, NameTaken, Failed };

struct TrashPlacement {
    TrashPlaced result = TrashPlaced::Failed;
    int err = 0;
};

// Writes the whole buffer; 0 or the errno of the failed write.
int trash_write_fully(int fd, const char* p, std::size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Copies a file's content to a new file at `target`, never over an existing one.
TrashPlacement copy_into_trash(const fs::path& source, const fs::path& target) {
    // Non-blocking: a FIFO put in the source's place is refused by the check below, not waited on.
    const int raw_in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (raw_in < 0) return {TrashPlaced::Failed, errno};
    UniqueFd in(raw_in);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return {TrashPlaced::Failed, errno};
    if (!S_ISREG(st.st_mode)) return {TrashPlaced::Failed, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
    const int raw_out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (raw_out < 0) return {errno == EEXIST ? TrashPlaced::NameTaken : TrashPlaced::Failed, errno};
    UniqueFd out(raw_out);
    auto fail = [&](int err) {
        out.reset();
        ::unlink(target.c_str());
        return TrashPlacement{TrashPlaced::Failed, err};
    };
    constexpr std::size_t kChunk = 1 << 20;
    auto buf = std::make_unique<char[]>(kChunk);
    while (true) {
        const ssize_t n = ::read(in.get(), buf.get(), kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        if (int err = trash_write_fully(out.get(), buf.get(), static_cast<std::size_t>(n))) return fail(err);
    }
    if (::fsync(out.get()) != 0) return fail(errno);
    if (out.close() != 0) return fail(errno);
    return {TrashPlaced::Done, 0};
}

// Moves the source to `target` unless something already has that name: a rename (or link)
// that does not replace, else (across file systems) a copy and removal.
TrashPlacement move_into_trash(const fs::path& source, const fs::path& target) {
    const int err = media::try_rename_no_replace(source, target);
    if (err == 0) return {TrashPlaced::Done, 0};
    if (err == EEXIST) return {TrashPlaced::NameTaken, err};
    const TrashPlacement copied = copy_into_trash(source, target);
    if (copied.result == TrashPlaced::Done) (void)::unlink(source.c_str());  // a source that stays is no loss
    return copied;
}

// RFC 2396 escaping of an absolute path, the separators kept.
std::string trash_info_path(const fs::path& absolute) {
    std::string out;
    for (const auto& part : absolute.relative_path()) {
        if (part.empty()) continue;
        out += '/';
        out += encoding::percent_encode_component(part.native());
    }
    return out.empty() ? "/" : out;
}

std::string trash_deletion_date(std::int64_t ms) {
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Creates `info/<name>.trashinfo` exclusively: holding it reserves the name.
TrashPlacement reserve_trash_info(const fs::path& info_dir, const std::string& name, const std::string& contents) {
    const fs::path file = info_dir / (name + ".trashinfo");
    const int raw = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw < 0) return {errno == EEXIST ? TrashPlaced::NameTaken : TrashPlaced::Failed, errno};
    UniqueFd fd(raw);
    int err = trash_write_fully(fd.get(), contents.data(), contents.size());
    if (!err && fd.close() != 0) err = errno;
    if (err) {
        fd.reset();
        ::unlink(file.c_str());
        return {TrashPlaced::Failed, err};
    }
    return {TrashPlaced::Done, 0};
}

}  // namespace

fs::path user_trash_dir() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/' && text::is_valid_utf8(data))
        return fs::path(data) / "Trash";
    const char* home = std::getenv("HOME");
    if (!home || !*home || !text::is_valid_utf8(home)) throw AppError(kNoHome);
    return fs::path(home) / ".local" / "share" / "Trash";
}

void move_file_to_system_trash(const fs::path& source) {
    move_file_to_system_trash(source, [] { return vault::now_ms(); });
}

void move_file_to_system_trash(const fs::path& source, const std::function<std::int64_t()>& clock_ms) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return;

    const fs::path trash = user_trash_dir();
    const fs::path files_dir = trash / "files";
    const fs::path info_dir = trash / "info";
    for (const fs::path& dir : {files_dir, info_dir}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw AppError(os_error_text(ec.value()));
    }

    const fs::path named = source.has_filename() ? source : source.parent_path();
    const std::string name = named.filename().native();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) throw AppError(kBadName);
    const std::string stem = fs::path(name).stem().native();
    const std::string ext = fs::path(name).extension().native();

    std::error_code ec;
    const fs::path absolute = fs::absolute(named, ec).lexically_normal();
    const std::string info_text =
        fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trash_info_path(ec ? named : absolute),
                    trash_deletion_date(vault::now_ms()));

    std::string candidate = name;
    std::int64_t last_ms = std::numeric_limits<std::int64_t>::min();
    for (int attempt = 0; attempt < kTrashNameAttempts; ++attempt) {
        if (attempt > 0) {
            std::int64_t ms = clock_ms();
            if (ms <= last_ms) ms = last_ms + 1;
            last_ms = ms;
            candidate = fmt::format("{}_{}{}", stem.empty() ? "file" : stem, ms, ext);
        }
        const TrashPlacement reserved = reserve_trash_info(info_dir, candidate, info_text);
        if (reserved.result == TrashPlaced::NameTaken) continue;
        if (reserved.result == TrashPlaced::Failed)
            throw AppError(fmt::format("移入废纸篓失败：{}", os_error_text(reserved.err)));
        const TrashPlacement moved = move_into_trash(source, files_dir / candidate);
        if (moved.result == TrashPlaced::Done) return;
        ::unlink((info_dir / (candidate + ".trashinfo")).c_str());
        if (moved.result == TrashPlaced::Failed)
            throw AppError(fmt::format("移入废纸篓失败：{}", os_error_text(moved.err)));
    }
    throw AppError(fmt::format("移入废纸篓失败：{}", os_error_text(EEXIST)));
}

}  // namespace brevonix::watch_folders
