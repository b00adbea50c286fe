#include "common/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/group_flush.h"
#include "common/io_error.h"
#include "common/unique_fd.h"

namespace brevonix::media {

namespace fs = std::filesystem;

namespace {

std::string random_suffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 61);
    std::string s(6, 'A');
    for (char& c : s) c = kChars[pick(rng)];
    return s;
}

// 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

struct EvpCtx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EvpCtx() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~EvpCtx() { EVP_MD_CTX_free(ctx); }
    void update(const void* data, std::size_t n) { EVP_DigestUpdate(ctx, data, n); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, digest, &len);
        return encoding::hex_encode(digest, len);
    }
};

// File times come from the kernel's coarse clock, which can lag the precise one by a tick: a
// start read from the precise clock could lie after the time stamped on a file written just
// after it, and that file would pass for stale.
std::int64_t coarse_now_unix_ns() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0) ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

const std::int64_t g_process_start_unix_ns = coarse_now_unix_ns();

std::int64_t mtime_unix_ns(const struct stat& st) noexcept {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A writer that is still running holds a lock on its temporary file: that one stays.
bool remove_unless_locked(int dir_fd, const char* name) noexcept {
    const int raw = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return false;
    UniqueFd file(raw);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    return ::unlinkat(dir_fd, name, 0) == 0;
}

}  // namespace

std::int64_t process_start_unix_ns() { return g_process_start_unix_ns; }

std::size_t remove_stale_temp_files(const fs::path& folder, std::int64_t older_than_unix_ns,
                                    const std::atomic<bool>* stop, std::string_view marker_name,
                                    std::vector<fs::path>& marked) {
    std::size_t removed = 0;
    std::vector<std::string> stack{folder.native()};
    bool first = true;  // the folder given may be a link; none below it is entered through one
    while (!stack.empty()) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        const std::string path = std::move(stack.back());
        stack.pop_back();
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW));
        first = false;
        if (fd < 0) continue;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        bool old_marker = false;
        while (const dirent* d = ::readdir(dir)) {
            const std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;
            unsigned char type = d->d_type;
            const bool temp_name = name.starts_with(kAtomicTempPrefix);
            const bool marker_candidate = !marker_name.empty() && name == marker_name;
            struct stat st {};
            if (type == DT_UNKNOWN || marker_candidate || (temp_name && (type == DT_REG || type == DT_DIR))) {
                if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR && temp_name && mtime_unix_ns(st) < older_than_unix_ns) {
                // A job's work folder left by a process that no longer runs; links in it are
                // removed, never followed.
                std::error_code ec;
                fs::remove_all(fs::path(path) / d->d_name, ec);
                if (!ec) ++removed;
            } else if (type == DT_DIR) {
                stack.push_back(path + '/' + d->d_name);
            } else if (type == DT_REG && temp_name && mtime_unix_ns(st) < older_than_unix_ns) {
                if (remove_unless_locked(fd, d->d_name)) ++removed;
            } else if (marker_candidate && type == DT_REG && mtime_unix_ns(st) < older_than_unix_ns) {
                old_marker = true;
            }
        }
        ::closedir(dir);
        if (old_marker) marked.emplace_back(path);
    }
    return removed;
}

std::size_t remove_stale_temp_files(const fs::path& folder, std::int64_t older_than_unix_ns,
                                    const std::atomic<bool>* stop) {
    std::vector<fs::path> unused;
    return remove_stale_temp_files(folder, older_than_unix_ns, stop, {}, unused);
}

std::array<std::mutex, 32>& striped_write_lock() {
    static std::array<std::mutex, 32> locks;
    return locks;
}

std::size_t stripe_of(const fs::path& target) {
    // Hash the path's components so that "a//b" and "a/./b" share a stripe with "a/b".
    std::string key;
    for (const auto& part : target) {
        const auto& s = part.native();
        if (s.empty() || s == ".") continue;
        key += s;
        key += '\0';
    }
    return std::hash<std::string>{}(key) & 31;
}

namespace {

enum class TempInstall { kReplace, kNoReplace };

// Writes what `fill` puts into an exclusive temporary file in the target's folder, flushes it
// and renames it over the target (or, for kNoReplace, to the target's name only when it is
// free). `fill` returns 0 or the errno of its failure.
template <class Fill>
void replace_through_temp(const fs::path& target, bool private_file, Fill&& fill, bool durable = true,
                          TempInstall install = TempInstall::kReplace) {
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw IoError::from_errno(ec.value());
    // Inside a deferred-flush scope the caller flushes the file system later, once for many.
    const bool sync_here = durable && current_group_flush() == nullptr;

    std::lock_guard lock(striped_write_lock()[stripe_of(target)]);

    fs::path tmp;
    int raw_fd = -1;
    for (int attempt = 0; attempt < 65536; ++attempt) {
        tmp = parent / (".bw_tmp_" + random_suffix());
        raw_fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (raw_fd >= 0 || errno != EEXIST) break;
    }
    if (raw_fd < 0) throw IoError::at_path(errno, tmp);
    UniqueFd fd(raw_fd);
    // Held until the file is closed: another process sweeping stale temporary files leaves a
    // locked one alone however old its time stamp (see remove_stale_temp_files).
    (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
    if (private_file) ::fchmod(fd.get(), 0600);

    auto fail = [&](int err) -> IoError {
        ::unlink(tmp.c_str());
        return IoError::at_path(err, tmp);
    };
    try {
        if (int err = fill(fd.get())) throw fail(err);
    } catch (const IoError&) {
        ::unlink(tmp.c_str());
        throw;
    }
    if (sync_here && ::fsync(fd.get()) != 0) throw fail(errno);
    if (install == TempInstall::kNoReplace) {
        if (const int err = try_rename_no_replace(tmp, target)) {
            ::unlink(tmp.c_str());
            throw IoError::at_path(err, target);
        }
    } else if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw IoError::from_errno(err);
    }
    fd.close();
    if (private_file) ::chmod(target.c_str(), 0600);
    if (!sync_here) return;

    // Make the rename itself durable; a folder that cannot be synced still holds the file.
    int dir_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

constexpr std::size_t kCopyChunk = 1 << 20;

}  // namespace

void write_atomic_impl(const fs::path& target, std::string_view bytes, bool private_file) {
    replace_through_temp(target, private_file, [&](int fd) { return write_all(fd, bytes); });
}

void write_new_file_atomic(const fs::path& target, std::string_view bytes, bool private_file) {
    replace_through_temp(target, private_file, [&](int fd) { return write_all(fd, bytes); }, true,
                         TempInstall::kNoReplace);
}

int link_no_replace(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

int try_rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    // EINVAL: the file system has no rename that refuses to replace.
    if (err == EINVAL || err == ENOSYS) return link_no_replace(from, to);
    return err;
}

void rename_no_replace(const fs::path& from, const fs::path& to) {
    if (const int err = try_rename_no_replace(from, to)) throw IoError::at_path(err, to);
}

int set_aside_rejected(const fs::path& file, fs::path* aside) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const std::string base = file.string() + ".rejected-" + std::to_string(ms);
    for (int n = 0; n < 100; ++n) {
        const fs::path to = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        const int err = try_rename_no_replace(file, to);
        if (err == EEXIST) continue;
        if (err == 0 && aside) *aside = to;
        return err;
    }
    return EEXIST;
}

void write_cache_file_atomic(const fs::path& target, std::string_view bytes) {
    replace_through_temp(target, false, [&](int fd) { return write_all(fd, bytes); }, false);
}

PendingNewFile::PendingNewFile(const fs::path& folder) : folder_(folder.empty() ? fs::path(".") : folder) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) throw IoError::at_path(ec.value(), folder_);
    for (int attempt = 0; attempt < 65536; ++attempt) {
        tmp_ = folder_ / (std::string(kAtomicTempPrefix) + random_suffix());
        fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) throw IoError::at_path(errno, tmp_);
    // Locked while open, so that another studio's sweep of stale temporary files leaves it be.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
}

PendingNewFile::~PendingNewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!installed_) ::unlink(tmp_.c_str());
}

void PendingNewFile::write(std::string_view bytes) {
    if (const int err = write_all(fd_, bytes)) throw IoError::at_path(err, tmp_);
}

namespace {

// Appends what is left of `in` to `out`; answers the bytes copied. Throws IoError naming
// `source` (reads) or `dest` (writes).
std::uint64_t append_file(int in, int out, const fs::path& source, const fs::path& dest) {
    std::uint64_t copied = 0;
    // The kernel copies without the bytes passing through this process where it can.
    bool in_kernel = true;
    while (in_kernel) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk * 16, 0);
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return copied;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
            if (copied != 0) throw IoError::at_path(errno, source);
            in_kernel = false;
        } else {
            throw IoError::at_path(errno, errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? dest : source);
        }
    }
    auto buf = std::make_unique<char[]>(kCopyChunk);
    while (true) {
        const ssize_t n = ::read(in, buf.get(), kCopyChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoError::at_path(errno, source);
        }
        if (n == 0) return copied;
        if (const int err = write_all(out, std::string_view(buf.get(), static_cast<std::size_t>(n))))
            throw IoError::at_path(err, dest);
        copied += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

std::optional<std::uint64_t> copy_into_new_file(int source_fd, const fs::path& source_name, const fs::path& target) {
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        if (errno == EEXIST) return std::nullopt;
        throw IoError::at_path(errno, target);
    }
    UniqueFd guard(out);
    try {
        const std::uint64_t n = append_file(source_fd, out, source_name, target);
        if (::close(guard.release()) != 0) throw IoError::at_path(errno, target);
        return n;
    } catch (...) {
        ::unlink(target.c_str());
        throw;
    }
}

bool PendingNewFile::install(const fs::path& target, bool durable) {
    const bool sync_here = durable && current_group_flush() == nullptr;
    if (sync_here && ::fsync(fd_) != 0) throw IoError::at_path(errno, tmp_);
    const int err = try_rename_no_replace(tmp_, target);
    if (err == EEXIST) return false;
    if (err != 0) throw IoError::at_path(err, target);
    installed_ = true;
    ::close(fd_);
    fd_ = -1;
    if (sync_here) {
        const int dir_fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd >= 0) {
            ::fsync(dir_fd);
            ::close(dir_fd);
        }
    }
    return true;
}

CopiedFile copy_file_atomic(const fs::path& source, const fs::path& target) {
    const UniqueFd in = open_regular_file(source).fd;
    CopiedFile copied;
    EvpCtx h;
    auto buf = std::make_unique<char[]>(kCopyChunk);
    replace_through_temp(target, false, [&](int out) {
        while (true) {
            const ssize_t n = ::read(in.get(), buf.get(), kCopyChunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw IoError::at_path(errno, source);
            }
            if (n == 0) return 0;
            h.update(buf.get(), static_cast<std::size_t>(n));
            copied.size += static_cast<std::uint64_t>(n);
            if (int err = write_all(out, std::string_view(buf.get(), static_cast<std::size_t>(n)))) return err;
        }
    });
    copied.sha256 = h.hex();
    return copied;
}

void flush_file(const fs::path& file) {
    if (current_group_flush()) return;
    const int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) throw IoError::at_path(errno, file);
    UniqueFd fd(raw);
    if (::fsync(fd.get()) != 0) throw IoError::at_path(errno, file);
}

bool move_file_durably(const fs::path& source, const fs::path& target) {
    if (::rename(source.c_str(), target.c_str()) != 0) {
        if (errno == EXDEV) return false;
        throw IoError::at_path(errno, target);
    }
    if (current_group_flush()) return true;
    flush_file(target);
    fs::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    const int dir_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

std::string compute_sha256_hex(std::string_view bytes) {
    EvpCtx h;
    h.update(bytes.data(), bytes.size());
    return h.hex();
}

std::string compute_file_sha256_hex(const fs::path& path) {
    const UniqueFd fd = open_regular_file(path).fd;
    EvpCtx h;
    auto buf = std::make_unique<char[]>(65536);
    while (true) {
        ssize_t n = ::read(fd.get(), buf.get(), 65536);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoError::from_errno(errno);
        }
        if (n == 0) break;
        h.update(buf.get(), static_cast<std::size_t>(n));
    }
    return h.hex();
}

void write_base64_file(const fs::path& dest_path, std::string_view data_base64) {
    std::string bytes;
    try {
        bytes = encoding::decode_base64_content(data_base64);
    } catch (const encoding::DecodeError& e) {
        throw AppError(std::string("Invalid base64 payload: ") + e.what());
    }
    if (dest_path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dest_path.parent_path(), ec);
        if (ec) throw AppError(os_error_text(ec.value()));
    }
    try {
        write_atomic_impl(dest_path, bytes, false);
    } catch (const IoError& e) {
        throw AppError(std::string("写出文件失败: ") + e.what());
    }
}

}  // namespace brevonix::media
