/*
 * Finds the Eagle library behind a path the user picked and reads its root metadata. A regular
 * file with a package extension is unpacked into a temporary folder whose handle travels inside
 * the result, so images_dir and metadata_path stay usable as long as that result lives. A folder
 * is taken as the library itself or searched one level down for a single one. Problems reach the
 * caller as AppError, with filesystem and libzip errors turned into text on the way.
 */
#include "imports/eagle_source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::eagle_import {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotALibrary =
    "未识别到有效的 Eagle 资源库（请选择包含 metadata.json 和 images/ 的 .library 目录，或 .eaglepack 资源包）";
constexpr std::size_t kUnpackBufferBytes = 64 * 1024;

std::string eagle_lower_of(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The error_code overload makes a path that can't be queried read as false instead of throwing;
// the two helpers below work the same way.
bool eagle_is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}
bool eagle_is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}
bool eagle_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Strips the 8 characters of ".library" as often as they end the name, so "Work.library" gives
// "Work". A folder called just ".library" ends up empty and gets the fallback name.
std::string library_name_of_folder(const fs::path& folder) {
    std::string name = folder.filename().native();
    if (name.empty()) name = folder.parent_path().filename().native();  // "Work.library/"
    if (!text::is_valid_utf8(name)) return "Eagle Library";
    while (name.ends_with(".library")) name.resize(name.size() - 8);
    return name.empty() ? "Eagle Library" : name;
}

// Sets metadata_path without checking it, so callers run holds_library first. temp_dir stays null,
// which means nothing is deleted when the result goes away.
ResolvedEagleSource library_folder_source(const fs::path& folder, std::string library_path) {
    ResolvedEagleSource s;
    s.library_path = std::move(library_path);
    s.library_name = library_name_of_folder(folder);
    s.source_kind = "library";
    s.images_dir = folder / "images";
    s.metadata_path = folder / "metadata.json";
    return s;
}

bool holds_library(const fs::path& folder) { return eagle_exists(folder / "metadata.json") && eagle_is_dir(folder / "images"); }

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The entry's path below the extraction root by the enclosed-name rule: nothing for a name
// holding a NUL, an absolute one, or one whose ".." parts climb above the top.
std::optional<fs::path> enclosed_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path p{std::string(name)};
    if (p.is_absolute() || p.has_root_directory()) return std::nullopt;
    // Tracks how deep the path is after each part: "a/../b" goes 1, 0, 1 and passes, while
    // "a/../../b" goes 1, 0, -1 and is refused.
    int depth = 0;
    for (const auto& part : p) {
        if (part == "..") {
            if (--depth < 0) return std::nullopt;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return p;
}

// Within the root component by component: the root's own components lead.
bool starts_with_root(const fs::path& p, const fs::path& root) {
    auto a = p.begin();
    for (auto b = root.begin(); b != root.end(); ++b, ++a) {
        if (b->empty()) continue;
        // Comparing whole components keeps "/tmp/ab/x" out of "/tmp/a", which a plain text prefix
        // test would let in.
        if (a == p.end() || *a != *b) return false;
    }
    return true;
}

// write may take fewer bytes than asked, so the loop moves on by what was accepted until n reaches
// 0; a call interrupted by a signal is simply repeated.
void write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw AppError(std::strerror(errno));
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void unpack_entries(zip_t* archive, zip_int64_t count, const fs::path& root, const EaglepackLimits& limits) {
    std::uint64_t declared_total = 0;
    std::uint64_t written_total = 0;
    std::vector<char> buffer(kUnpackBufferBytes);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        // ZIP_FL_ENC_RAW returns the name bytes as stored, without libzip converting them, so the
        // checks below and the file created work on the same name.
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw AppError(fmt::format("读取 .eaglepack 条目失败：{}", zip_strerror(archive)));
        const std::string stored = st.name;
        const auto relative = enclosed_name(stored);
        if (!relative) throw AppError(fmt::format("安全拦截：.eaglepack 包含非法路径穿越条目（{}）", stored));
        // Stricter than enclosed_name: "a/../b" passes there because it stays below the root, but
        // any ".." part is refused here.
        for (const auto& part : *relative)
            if (part == ".." || part.has_root_name() || part.has_root_directory())
                throw AppError(fmt::format("安全拦截：.eaglepack 包含非法路径组件（{}）", stored));
        const fs::path target = (root / *relative).lexically_normal();
        if (!starts_with_root(target, root)) throw AppError("安全拦截：.eaglepack 目标路径越界");
        std::error_code ec;
        if (stored.ends_with('/') || stored.ends_with('\\')) {
            fs::create_directories(target, ec);
            if (ec) throw AppError(ec.message());
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw AppError(ec.message());
        const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        // The sum sticks at UINT64_MAX instead of wrapping: with a total of 10, a declared size of
        // UINT64_MAX - 5 would otherwise wrap to 4 and slip under the limit.
        declared_total = declared > UINT64_MAX - declared_total ? UINT64_MAX : declared_total + declared;
        if (declared_total > limits.max_total_bytes) throw AppError("安全拦截：.eaglepack 解压体积超过 4 GiB 上限");
        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
        if (!entry) throw AppError(fmt::format("读取 .eaglepack 条目失败：{}", zip_strerror(archive)));
        // O_NOFOLLOW makes the open fail if the last component is a symbolic link. O_TRUNC means a
        // later entry with the same name replaces the earlier file's content.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) throw AppError(std::strerror(errno));
        UniqueFd out(fd);
        for (;;) {
            const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (n < 0) throw AppError(fmt::format("读取 .eaglepack 条目失败：{}", zip_file_strerror(entry.get())));
            if (n == 0) break;
            // A declared size can lie: what is inflated counts against the limit too.
            written_total += static_cast<std::uint64_t>(n);
            // Tested before the chunk is written, so the bytes sent to disk stay within the limit;
            // reaching it exactly is allowed.
            if (written_total > limits.max_total_bytes) throw AppError("安全拦截：.eaglepack 解压体积超过 4 GiB 上限");
            write_all(out.get(), buffer.data(), static_cast<std::size_t>(n));
        }
    }
}

}  // namespace

// Filesystem errors land in ec and are dropped, since an exception leaving a destructor would end
// the program.
TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::unique_ptr<TempFolder> extract_eaglepack_to_tempdir(const fs::path& package, const EaglepackLimits& limits) {
    OpenedFile file;
    try {
        file = open_regular_file(package);
    } catch (const IoError& e) {
        throw AppError(fmt::format("无法打开 .eaglepack 文件：{}", e.what()));
    }
    int zip_error_code = 0;
    // On success the descriptor passes to libzip; on failure it still belongs to file, which
    // closes it when the function throws.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_fdopen(file.fd.get(), ZIP_RDONLY, &zip_error_code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, zip_error_code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw AppError(fmt::format("无法解析 .eaglepack 压缩包：{}", text));
    }
    (void)file.fd.release();  // the archive owns the descriptor now
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw AppError(fmt::format("无法解析 .eaglepack 压缩包：{}", zip_strerror(archive.get())));
    // Checked before the temporary folder exists, so an oversized package leaves nothing to clean
    // up. With the default limit 50,000 entries pass and 50,001 do not.
    if (static_cast<std::uint64_t>(count) > limits.max_entries)
        throw AppError(fmt::format(".eaglepack 条目数超过安全上限（{}）", limits.max_entries));

    // mkdtemp overwrites the X characters in place, so it needs a writable string, and pattern
    // then holds the name of the folder made.
    std::string pattern = (fs::temp_directory_path() / "brevonix-eaglepack-XXXXXX").native();
    if (!::mkdtemp(pattern.data())) throw AppError(fmt::format("创建临时解压目录失败：{}", std::strerror(errno)));
    auto folder = std::make_unique<TempFolder>(fs::path(pattern));
    std::error_code ec;
    fs::path root = fs::canonical(folder->path(), ec);
    if (ec) root = folder->path();
    unpack_entries(archive.get(), count, root, limits);  // a failure drops `folder` and its content
    return folder;
}

ResolvedEagleSource resolve_eagle_source(const std::string& path, const EaglepackLimits& limits) {
    const fs::path p(path);
    std::error_code ec;
    const auto status = fs::status(p, ec);
    if (ec || !fs::exists(status)) throw AppError(fmt::format("所选路径不存在：{}", path));
    if (fs::is_regular_file(status)) {
        const std::string name = p.filename().native();
        // Takes the text after the last dot, so "Pack.v2.ZIP" gives "zip"; a name without a dot
        // gives an empty extension and is refused.
        const auto dot = name.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : eagle_lower_of(name.substr(dot + 1));
        if (ext != "zip" && ext != "eaglepack") throw AppError("仅支持选择 Eagle .library 文件夹或 .eaglepack 资源包文件");
        ResolvedEagleSource s;
        s.temp_dir = extract_eaglepack_to_tempdir(p, limits);
        fs::path root = fs::canonical(s.temp_dir->path(), ec);
        if (ec) root = s.temp_dir->path();
        s.images_dir = eagle_is_dir(root / "images") ? root / "images" : root;
        // pack.json wins when both files exist. With neither, metadata_path stays empty and
        // read_root_metadata returns empty metadata instead of failing.
        if (eagle_is_regular(root / "pack.json")) s.metadata_path = root / "pack.json";
        else if (eagle_is_regular(root / "metadata.json")) s.metadata_path = root / "metadata.json";
        const std::string stem = p.stem().native();
        const std::string trimmed(text::is_valid_utf8(stem) ? text::trim(stem) : std::string_view());
        s.library_name = trimmed.empty() ? "EaglePack" : trimmed;
        s.library_path = path;
        s.source_kind = "eaglepack";
        return s;
    }
    if (holds_library(p)) return library_folder_source(p, path);
    std::vector<fs::path> candidates;
    fs::directory_iterator it(p, ec);
    if (ec) throw AppError(kNotALibrary);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path child = it->path();
        const std::string name = child.filename().native();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || eagle_lower_of(name.substr(dot + 1)) != "library") continue;
        if (eagle_is_dir(child) && holds_library(child)) candidates.push_back(child);
    }
    // None and several get the same message: with two libraries side by side there is no rule for
    // picking one.
    if (candidates.size() != 1) throw AppError(kNotALibrary);
    return library_folder_source(candidates.front(), text::from_utf8_lossy(candidates.front().native()));
}

EagleRootMetadata read_root_metadata(const ResolvedEagleSource& source) {
    if (!source.metadata_path) return {};
    const fs::path& file = *source.metadata_path;
    std::string text;
    try {
        text = read_file_bytes(file, kMaxEagleMetadataBytes);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法读取 Eagle 根元数据 {}: {}", text::from_utf8_lossy(file.native()), e.what()));
    }
    if (!text::is_valid_utf8(text))
        throw AppError(fmt::format("无法读取 Eagle 根元数据 {}: stream did not contain valid UTF-8",
                                   text::from_utf8_lossy(file.native())));
    try {
        return read_root_metadata_text(text);
    } catch (const AppError& e) {
        throw AppError(fmt::format("解析 Eagle 根元数据失败: {}", e.what()));
    }
}

}  // namespace brevonix::eagle_import
