#include "platform/update_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/io_error.h"
#include "common/unique_fd.h"
#include "platform/self_updater.h"

namespace brevonix::platform {

namespace {

namespace fs = std::filesystem;

struct UpdateArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

[[noreturn]] void refuse_package_entry(const std::string& name, const std::string& why) {
    throw UpdaterError("the package's entry \"" + name + "\" " + why);
}

// The entry's path as relative steps: "./" prefixes and a final "/" dropped; refused when
// absolute, empty, or holding "." or ".." steps, empty steps or control characters.
std::vector<std::string> package_entry_steps(const std::string& name, const UnpackLimits& limits) {
    if (name.size() > limits.max_path_bytes) refuse_package_entry(name.substr(0, 64) + "…", "has too long a path");
    std::string_view p = name;
    if (p.starts_with('/')) refuse_package_entry(name, "has an absolute path");
    while (p.starts_with("./")) p.remove_prefix(2);
    while (p.ends_with('/')) p.remove_suffix(1);
    std::vector<std::string> steps;
    if (p.empty() || p == ".") return steps;  // the folder itself
    std::size_t start = 0;
    while (start <= p.size()) {
        const auto slash = p.find('/', start);
        const std::string_view step =
            p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (step.empty() || step == "." || step == "..")
            refuse_package_entry(name, "leaves its folder or has an empty step");
        for (unsigned char c : step)
            if (c < 0x20 || c == 0x7f) refuse_package_entry(name, "has a control character in its path");
        steps.emplace_back(step);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return steps;
}

std::string joined_package_steps(const std::vector<std::string>& steps, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += steps[i];
    }
    return out;
}

// A link's target may only point down from the link's own folder: relative, without "..".
void check_package_link_target(const std::string& name, const char* target) {
    if (!target || !*target) refuse_package_entry(name, "is a link without a target");
    const std::string t(target);
    if (t.starts_with('/')) refuse_package_entry(name, "links to an absolute path");
    std::size_t start = 0;
    while (start <= t.size()) {
        const auto slash = t.find('/', start);
        const std::string step = t.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step == "..") refuse_package_entry(name, "links out of its folder");
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
}

void make_package_dir(const fs::path& p, const std::string& name) {
    if (::mkdir(p.c_str(), 0755) == 0) return;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    refuse_package_entry(name, "cannot be made: " + os_error_text(err));
}

void write_package_bytes(int fd, const char* data, std::size_t n, const std::string& name) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) refuse_package_entry(name, "cannot be written: " + os_error_text(errno));
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

void unpack_update_tarball(int fd, const fs::path& target, const UnpackLimits& limits) {
    if (::lseek(fd, 0, SEEK_SET) != 0) throw UpdaterError("cannot read the package: " + os_error_text(errno));
    std::unique_ptr<archive, UpdateArchiveFree> a(archive_read_new());
    if (!a) throw UpdaterError("cannot read the package: out of memory");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_fd(a.get(), fd, 1 << 16) != ARCHIVE_OK)
        throw UpdaterError(std::string("the package is not a gzip tarball: ") + archive_error_string(a.get()));

    std::set<std::string> seen;   // every path written, so no entry comes twice
    std::set<std::string> links;  // paths that are links: nothing may be written inside them
    std::uint64_t entries = 0, total = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            throw UpdaterError(std::string("the package cannot be read: ") + archive_error_string(a.get()));
        if (++entries > limits.max_entries) throw UpdaterError("the package holds too many entries");
        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        const auto steps = package_entry_steps(name, limits);
        const mode_t type = archive_entry_filetype(entry);
        if (steps.empty()) {
            if (type != AE_IFDIR) refuse_package_entry(name, "is not a folder");
            continue;
        }
        for (std::size_t i = 1; i < steps.size(); ++i)
            if (links.contains(joined_package_steps(steps, i))) refuse_package_entry(name, "lies inside a link");
        const std::string rel = joined_package_steps(steps, steps.size());
        if (!seen.insert(rel).second && type != AE_IFDIR) refuse_package_entry(name, "comes twice");
        if (archive_entry_hardlink(entry)) refuse_package_entry(name, "is a hard link");

        fs::path out = target;
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
            out /= steps[i];
            make_package_dir(out, name);
        }
        out /= steps.back();
        if (type == AE_IFDIR) {
            make_package_dir(out, name);
        } else if (type == AE_IFLNK) {
            const char* link_target = archive_entry_symlink(entry);
            check_package_link_target(name, link_target);
            if (::symlink(link_target, out.c_str()) != 0)
                refuse_package_entry(name, "cannot be made: " + os_error_text(errno));
            links.insert(rel);
        } else if (type == AE_IFREG) {
            const la_int64_t declared = archive_entry_size(entry);
            if (declared < 0 || static_cast<std::uint64_t>(declared) > limits.max_entry_bytes)
                refuse_package_entry(name, "is too large");
            // Only the permission bits a program needs: never set-id or sticky.
            const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
            UniqueFd file(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (!file) refuse_package_entry(name, "cannot be made: " + os_error_text(errno));
            std::uint64_t written = 0;
            for (;;) {
                const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
                if (n == 0) break;
                if (n < 0)
                    throw UpdaterError(std::string("the package cannot be read: ") + archive_error_string(a.get()));
                written += static_cast<std::uint64_t>(n);
                total += static_cast<std::uint64_t>(n);
                if (written > limits.max_entry_bytes) refuse_package_entry(name, "is too large");
                if (total > limits.max_total_bytes) throw UpdaterError("the package unpacks to too many bytes");
                write_package_bytes(file.get(), buf.data(), static_cast<std::size_t>(n), name);
            }
            if (::fchmod(file.get(), mode) != 0 || file.close() != 0)
                refuse_package_entry(name, "cannot be written: " + os_error_text(errno));
        } else {
            refuse_package_entry(name, "is neither a file, a folder nor a link");
        }
    }
}

void swap_in_program_folder(const fs::path& staged, const fs::path& program_folder) {
    if (::syscall(SYS_renameat2, AT_FDCWD, staged.c_str(), AT_FDCWD, program_folder.c_str(), RENAME_EXCHANGE) != 0)
        throw UpdaterError("cannot put the new version in place of " + program_folder.string() + ": " +
                           os_error_text(errno));
    // The old program now lies at `staged`. The running process keeps its mapped files; the
    // folder's removal failing leaves a stray copy, never a broken program.
    std::error_code ec;
    fs::remove_all(staged, ec);
}

}  // namespace brevonix::platform
