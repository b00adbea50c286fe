/*
 * Unpacks plug-in archives under limits on entry count and total size, installs a package from
 * them, and offers two folder copies. install_vexplugin_zip extracts into a scratch folder, finds
 * and validates the manifest there, and only then replaces the folder named by the id. Each
 * archive entry has its type and name checked before anything is written for it, and one running
 * byte total spans all entries. The message texts are passed in, so other archive formats can
 * reuse the extraction with their own wording.
 */
#include "plugins/package_install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "plugins/manifest.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

// The text returned by libzip belongs to the error object, so it is copied into the string before
// zip_error_fini releases it.
std::string libzip_code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// zip_discard closes the archive without writing anything back, which suits one opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The file-type bits of an entry made on Unix (high half of the external attributes); entries
// of other systems carry no mode and so are never links.
bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX || attributes == 0) return false;
    // A mode of 0120777 masks to 0120000 and is a link; a plain file's 0100644 masks to 0100000
    // and is not.
    return ((attributes >> 16) & 0170000u) == 0120000u;
}

// No root, and never above the archive root when ".." is counted against the names before it.
bool stays_enclosed(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    // Counts how many names deep the path is. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes
    // 1, 0, -1 and is refused as soon as it drops below zero. Empty parts and "." leave the depth
    // alone.
    long depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// The pattern is chosen at run time, so fmt cannot check it while compiling; it may hold at most
// one plain placeholder.
std::string with_name(const std::string& pattern, std::string_view name) {
    return fmt::format(fmt::runtime(pattern), name);
}

void write_entry(zip_t* archive, zip_uint64_t index, const fs::path& target, std::uint64_t& total,
                 const ArchiveTexts& texts) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) throw AppError(zip_error_strerror(zip_get_error(archive)));
    // Truncates an existing file, so of two entries with the same name the later one wins.
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) throw AppError(std::strerror(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out_guard(out, &std::fclose);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        // Never ask for more than one byte past what the package may still hold: an entry
        // that inflates without end is caught after that byte, whatever its header claims.
        const std::uint64_t left = total >= kMaxPackageBytes ? 0 : kMaxPackageBytes - total;
        // With 10 bytes left this asks for 11. Getting the eleventh pushes the total over the
        // limit, and the throw below comes before that block is written. With nothing left it
        // still asks for one byte, which tells a package that is exactly full from one that is too
        // large.
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), left + 1);
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), want);
        if (got < 0) throw AppError(zip_error_strerror(zip_file_get_error(entry.get())));
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > kMaxPackageBytes) throw AppError(texts.too_large);
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got))
            throw AppError(std::strerror(errno));
    }
    out_guard.reset();
}

// Accepts the manifest at the top of the archive or inside exactly one top-level folder. None, or
// two such folders, is an error, as there would be no single plug-in to install; deeper levels are
// not searched.
fs::path find_plugin_root(const fs::path& unpacked) {
    std::error_code ec;
    if (fs::is_regular_file(unpacked / "manifest.json", ec)) return unpacked;
    std::vector<fs::path> roots;
    fs::directory_iterator it(unpacked, ec), end;
    if (ec) throw AppError(ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        if (it->is_directory(e2) && fs::is_regular_file(it->path() / "manifest.json", e2)) roots.push_back(it->path());
    }
    if (roots.size() != 1) throw AppError("manifest.json not found at root of .vexplugin package");
    return roots.front();
}

// Applied at every level, because copy_dir_clean calls itself for subfolders.
bool left_out_of_clean_copy(const std::string& name) {
    return name == ".git" || name == "__MACOSX" || name == ".DS_Store";
}

}  // namespace

const ArchiveTexts& vexplugin_archive_texts() {
    static const ArchiveTexts texts{
        "Failed to open plugin package: {}",
        "Invalid .vexplugin ZIP archive: {}",
        "Plugin archive exceeds maximum file limit ({})",
        "Symlinks are forbidden inside .vexplugin: {}",
        "Zip-Slip path traversal rejected: {}",
        "Unsafe archive entry path: {}",
        "Plugin package exceeds 50 MB unpacked size limit",
    };
    return texts;
}

// A throw part way through leaves the entries already written in `into`, so the caller should pass
// a folder it can throw away, as install_vexplugin_zip does.
void extract_plugin_archive(const fs::path& zip_path, const fs::path& into, const ArchiveTexts& texts) {
    // Opened without waiting: a FIFO or device named as the package is refused, never read.
    int fd = -1;
    try {
        fd = open_regular_file(zip_path).fd.release();
    } catch (const IoError& e) {
        throw AppError(with_name(texts.open_failed, std::strerror(e.error_number())));
    }
    int code = 0;
    // On success libzip owns the descriptor and closes it with the archive; on failure it is still
    // ours, hence the close in the error branch alone.
    zip_t* raw = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!raw) {
        ::close(fd);
        throw AppError(with_name(texts.not_an_archive, libzip_code_text(code)));
    }
    std::unique_ptr<zip_t, ArchiveCloser> archive(raw);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // Checked before the loop, so an archive with too many entries writes nothing.
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxPackageEntries)
        throw AppError(with_name(texts.too_many_entries, std::to_string(kMaxPackageEntries)));

    std::uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw_name = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
        if (!raw_name) throw AppError(zip_error_strerror(zip_get_error(archive.get())));
        // The checks and the target path use this same converted name, so what was checked is what
        // gets written.
        const std::string name = text::from_utf8_lossy(raw_name);
        if (is_symlink_entry(archive.get(), i)) throw AppError(with_name(texts.symlink, name));
        if (!stays_enclosed(name)) throw AppError(with_name(texts.zip_slip, name));
        // Stricter than the test before it, which comes first to give its own message: "a/../b"
        // stays enclosed yet is refused here, as is a name starting with a backslash.
        if (!is_safe_rel_path(name)) throw AppError(with_name(texts.unsafe_path, name));
        const fs::path target = into / name;
        std::error_code ec;
        if (name.back() == '/' || name.back() == '\\') {
            fs::create_directories(target, ec);
            if (ec) throw AppError(ec.message());
            continue;
        }
        // An archive need not list its folders, so the parents of each file are made on demand.
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw AppError(ec.message());
        write_entry(archive.get(), i, target, total, texts);
    }
}

ScratchDir::ScratchDir(const char* prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) throw AppError(ec.message());
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so the string holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw AppError(std::strerror(errno));  // mode 0700
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Uses the error-code form because a filesystem error thrown out of a destructor would end the
    // program.
    fs::remove_all(path_, ec);
}

models::PluginManifestV1 install_vexplugin_zip(const fs::path& zip_path, const fs::path& plugins_root) {
    ScratchDir scratch("vexplugin-");
    extract_plugin_archive(zip_path, scratch.path(), vexplugin_archive_texts());
    const fs::path root = find_plugin_root(scratch.path());
    LoadedManifest loaded = load_manifest_from_dir(root);
    // The id passed validation (plain letters, digits, "-", "." and "_"), so it names one folder
    // directly inside the root.
    const fs::path dest = plugins_root / loaded.manifest.id;
    std::error_code ec;
    // symlink_status sees a dangling link too, and remove_all then deletes the link, not what it
    // points to. Clearing the old folder keeps files of an earlier version from mixing with the
    // new ones.
    if (fs::exists(fs::symlink_status(dest, ec))) {
        fs::remove_all(dest, ec);
        if (ec) throw AppError(ec.message());
    }
    copy_dir_clean(root, dest);
    return std::move(loaded.manifest);
}

void copy_dir_clean(const fs::path& src, const fs::path& dst) {
    std::error_code ec;
    fs::create_directories(dst, ec);
    if (ec) throw AppError(ec.message());
    fs::directory_iterator it(src, ec), end;
    if (ec) throw AppError(ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = text::from_utf8_lossy(it->path().filename().string());
        if (left_out_of_clean_copy(name)) continue;
        std::error_code e2;
        // The link itself is examined, not its target, so links match neither branch below and are
        // not copied; nor are sockets or devices.
        const fs::file_status st = it->symlink_status(e2);
        if (e2) continue;
        // Built from the raw file name; the converted one serves only for the comparison above, so
        // unusual bytes in a name survive the copy.
        const fs::path target = dst / it->path().filename();
        if (fs::is_directory(st)) {
            copy_dir_clean(it->path(), target);
        } else if (fs::is_regular_file(st)) {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, e2);
            if (e2) throw AppError(e2.message());
        }
    }
}

// `count` is shared by the whole recursion. Unlike copy_dir_clean, this copy leaves no names out.
void copy_dir_recursive_safe(const fs::path& src, const fs::path& dst, std::size_t& count) {
    std::error_code ec;
    fs::create_directories(dst, ec);
    if (ec) throw AppError(ec.message());
    fs::directory_iterator it(src, ec), end;
    if (ec) throw AppError(fmt::format("读取源目录失败：{}", ec.message()));
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        // Counts every entry met, folders and skipped links included: a folder holding two files
        // adds three. Exactly kMaxPackageEntries passes, and the next entry throws before it is
        // copied.
        if (++count > kMaxPackageEntries) throw AppError(fmt::format("插件文件数量超出安全上限（{}）", kMaxPackageEntries));
        std::error_code e2;
        const fs::file_status st = it->symlink_status(e2);
        if (e2) continue;
        const fs::path target = dst / it->path().filename();
        if (fs::is_directory(st)) {
            copy_dir_recursive_safe(it->path(), target, count);
        } else if (fs::is_regular_file(st)) {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, e2);
            if (e2) throw AppError(fmt::format("复制文件失败：{}", e2.message()));
        }
    }
}

}  // namespace brevonix::plugins
