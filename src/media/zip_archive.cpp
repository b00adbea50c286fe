/*
 * Works on ZIP archives in three ways: it summarises one held in memory, previews one entry of an
 * archive on disk, and passes chosen entries to a callback. Each path opens a ZipPackage with
 * kOpenLimits, filters names through is_safe_archive_path and confirms that an entry opens before
 * relying on it. The listing skips what it cannot use, while the preview turns failures to open or
 * read into AppError. Extraction throws AppError only for an empty request or an archive that does
 * not open, and passes over entries that do not qualify.
 */
#include "media/zip_archive.h"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "documents/text_markup.h"
#include "media/format_detection.h"
#include "media/zip_package.h"

namespace brevonix::media_extended {

namespace {

using media_multimodal::ZipFormatError;
using media_multimodal::ZipPackage;

constexpr std::string_view kUnsafePath = "非法的压缩包内部路径（已拦截路径穿越）";

// Any number of entries may be listed; only the ones looked at are read.
constexpr media_multimodal::ZipLimits kOpenLimits{std::numeric_limits<std::size_t>::max(),
                                                  std::numeric_limits<std::uint64_t>::max(),
                                                  std::numeric_limits<std::uint64_t>::max()};

// Goes by a trailing separator alone, in either style, so "docs/" and "docs\" are folders while
// "docs" counts as a file.
bool is_folder(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

// Keeps what follows the last separator of either kind: "a/b\c.txt" gives "c.txt". Different
// entries can therefore yield the same name, as "a/x.txt" and "b/x.txt" do.
std::string base_name(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Some media kinds are text whatever their extension; documents and spreadsheets qualify only by
// extension, so a "csv" spreadsheet is shown as text and an "xlsx" one is not. Extensions are
// compared exactly as given, in lower case.
bool previews_as_text(std::string_view media, std::string_view ext) {
    static constexpr std::array<std::string_view, 5> kTextKinds = {"svg", "code", "html", "diagram", "subtitle"};
    static constexpr std::array<std::string_view, 9> kTextDocuments = {"md",  "mdx", "txt",   "tex",     "rst",
                                                                       "vcf", "rtf", "latex", "markdown"};
    for (const auto kind : kTextKinds)
        if (media == kind) return true;
    if (media == "document")
        for (const auto e : kTextDocuments)
            if (ext == e) return true;
    return media == "spreadsheet" && (ext == "csv" || ext == "tsv");
}

// Assembles a little-endian number: the bytes 34 12 (hex) with width 2 give 0x1234. It does no
// bounds check, so callers must first make sure that `width` bytes exist at `at`, and `width` must
// not exceed 4.
std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])) << (8 * i);
    return value;
}

// The central-directory positions of entries whose recorded name holds a NUL byte. The
// archive reader hands names out as C strings, cut at the first NUL, so such a name would
// pass for a shorter one. Archives whose directory this walk cannot follow give none.
std::vector<bool> names_with_nul(std::string_view bytes) {
    constexpr std::size_t kEndRecord = 22;
    if (bytes.size() < kEndRecord) return {};
    // The end record may be followed by an archive comment of up to 65,535 bytes, so the search
    // covers that much of the tail plus the record itself.
    const std::size_t search_from = bytes.size() > kEndRecord + 65'535 ? bytes.size() - kEndRecord - 65'535 : 0;
    std::size_t end = std::string_view::npos;
    // Runs backwards so that the signature nearest the end wins. The condition decrements before
    // the body runs, hence the extra 1 at the start: for 100 bytes the first position tried is 78,
    // the last where 22 bytes still fit. That bound also keeps the two reads below inside the
    // buffer.
    for (std::size_t at = bytes.size() - kEndRecord + 1; at-- > search_from;) {
        if (bytes.substr(at, 4) == std::string_view("PK\x05\x06", 4)) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return {};
    const std::uint32_t count = le(bytes, end + 10, 2);
    std::size_t at = le(bytes, end + 16, 4);
    std::vector<bool> flagged(count, false);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 46 > bytes.size() || bytes.substr(at, 4) != std::string_view("PK\x01\x02", 4)) return {};
        const std::size_t name_length = le(bytes, at + 28, 2);
        const std::size_t extra = le(bytes, at + 30, 2) + le(bytes, at + 32, 2);
        if (at + 46 + name_length > bytes.size()) return {};
        // The flag's position must match the entry index used by ZipPackage, since the listing
        // looks both up with the same number.
        flagged[i] = bytes.substr(at + 46, name_length).find('\0') != std::string_view::npos;
        // A directory record is 46 fixed bytes, then the name, extra field and comment. With a
        // 5-byte name and nothing else, the next record starts 51 bytes on.
        at += 46 + name_length + extra;
    }
    return flagged;
}

}  // namespace

bool is_safe_archive_path(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.find('\0') != std::string_view::npos) return false;
    std::size_t pos = 0;
    while (true) {
        const std::size_t cut = name.find_first_of("/\\", pos);
        // Compares whole components, so "a/../b" is refused at its second component while "a..b"
        // passes. When no separator is left, the rest of the name is the last component and is
        // checked before the function accepts.
        if (name.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos) == "..") return false;
        if (cut == std::string_view::npos) return true;
        pos = cut + 1;
    }
}

// Makes one pass over the directory, gathering kept entries, joined names and totals together.
// Bytes that do not open as an archive return an analysis with no preview_meta set, whereas an
// empty but valid archive gets one with zero files.
media_multimodal::MultimodalAnalysis parse_zip_archive_bytes(std::string_view bytes) {
    media_multimodal::MultimodalAnalysis analysis;
    auto package = ZipPackage::open(bytes, kOpenLimits);
    if (!package) return analysis;

    const std::vector<bool> nul_names = names_with_nul(bytes);
    std::vector<models::PreviewArchiveEntry> kept;
    std::string names;
    std::uint32_t files = 0;
    std::uint64_t total = 0;
    // Caps directory positions, not accepted files: skipped entries use up the allowance too, and
    // in an archive of 6,000 the last 1,000 are neither counted nor summed.
    const std::size_t examined = std::min(package->entry_count(), kMaxListedArchiveEntries);
    for (std::size_t i = 0; i < examined; ++i) {
        if ((i < nul_names.size() && nul_names[i]) || !package->openable(i)) continue;
        const auto info = package->entry(i);
        if (!is_safe_archive_path(info.name) || info.name.starts_with("__MACOSX/")) continue;
        if (is_folder(info.name)) {
            // Folders take one of the kept slots but add nothing to the file count, the total or
            // the searchable names.
            if (kept.size() < kMaxKeptArchiveEntries) kept.push_back({info.name, info.size, true, std::nullopt});
            continue;
        }
        ++files;
        // Saturates instead of wrapping: recorded sizes come from the archive and can be huge, and
        // a wrapped sum would show a small total. The test subtracts from the maximum so that it
        // cannot overflow itself.
        total = info.size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                               : total + info.size;
        if (!names.empty()) names += '\n';
        names += info.name;
        // Counting goes on after the kept list is full: 200 plain files give 120 kept entries, yet
        // a file count of 200 and all 200 names in the text before truncation.
        if (kept.size() < kMaxKeptArchiveEntries) {
            const auto media = media_multimodal::infer_media_type_from_hints(std::nullopt, std::string_view(info.name));
            kept.push_back({info.name, info.size, false, std::string(media)});
        }
    }

    models::AssetPreviewMeta preview;
    preview.archive_entries = std::move(kept);
    preview.archive_total_files = files;
    preview.archive_uncompressed_bytes = total;
    analysis.preview_meta = std::move(preview);
    analysis.page_count = files;
    if (!names.empty())
        analysis.extracted_text = media_multimodal::truncate_utf8_bytes(names, media_multimodal::kMaxExtractedTextBytes);
    return analysis;
}

// Checks the requested path before touching the archive, then goes from name to index to entry
// details. The type is detected from the bytes read together with the path, and it decides which
// of the two content fields is filled; for other types both stay empty.
ArchiveEntryPreviewResponse read_zip_entry_preview(const std::filesystem::path& archive, const std::string& entry_path) {
    if (!is_safe_archive_path(entry_path)) throw AppError(std::string(kUnsafePath));
    std::optional<ZipPackage> package;
    try {
        package = ZipPackage::open_file(archive.string(), kOpenLimits);
    } catch (const IoError& e) {
        throw AppError(fmt::format("无法打开压缩包: {}", e.what()));
    } catch (const ZipFormatError& e) {
        throw AppError(fmt::format("无法读取 ZIP 压缩包结构: {}", e.what()));
    }
    if (!package) throw AppError("无法读取 ZIP 压缩包结构: too many entries");
    const auto index = package->locate(entry_path);
    if (!index || !package->openable(*index)) throw AppError(fmt::format("压缩包内未找到文件: {}", entry_path));
    const auto info = package->entry(*index);
    if (is_folder(info.name)) throw AppError("所选条目为文件夹，无法直接预览文件内容");

    std::string bytes;
    // An entry recorded as empty skips the read altogether and goes to detection with no bytes.
    const std::uint64_t limit = std::min(info.size, kMaxArchivePreviewBytes);
    if (limit > 0) {
        try {
            bytes = package->read_prefix(*index, limit);
        } catch (const ZipFormatError& e) {
            throw AppError(e.what());
        }
    }
    const auto format =
        media_multimodal::detect_media_format(bytes, std::string_view(entry_path), std::nullopt, std::nullopt, std::nullopt);

    ArchiveEntryPreviewResponse preview;
    preview.path = entry_path;
    preview.size = info.size;
    preview.media_type = std::string(format.media_type);
    preview.mime_type = format.mime;
    // Compares with the recorded size: an entry of 5,000,000 bytes yields at most 2,097,152 here
    // and is marked truncated.
    preview.truncated = bytes.size() < info.size;
    if (format.media_type == "image")
        preview.data_base64 = encoding::base64_encode(bytes);
    else if (previews_as_text(format.media_type, format.ext))
        preview.text_content = text::from_utf8_lossy(bytes);
    return preview;
}

// Unsuitable paths are skipped silently, so callers learn of them only by comparing the returned
// count with their request. A path listed twice is read and handed over twice, and an exception
// from `take` ends the run.
std::size_t extract_zip_entries(const std::filesystem::path& archive, const std::vector<std::string>& entry_paths,
                                const std::function<void(const std::string& file_name, std::string bytes)>& take) {
    if (entry_paths.empty()) throw AppError("请至少勾选一个要解包入库的文件");
    std::optional<ZipPackage> package;
    try {
        package = ZipPackage::open_file(archive.string(), kOpenLimits);
    } catch (const IoError& e) {
        throw AppError(fmt::format("无法打开压缩包: {}", e.what()));
    } catch (const ZipFormatError& e) {
        throw AppError(fmt::format("无法解析 ZIP 压缩包: {}", e.what()));
    }
    if (!package) throw AppError("无法解析 ZIP 压缩包: too many entries");

    std::size_t handed = 0;
    // Limits requests looked at, not successes: paths beyond the 60th are ignored even when
    // earlier ones were skipped.
    const std::size_t requested = std::min(entry_paths.size(), kMaxExtractedArchivePaths);
    for (std::size_t r = 0; r < requested; ++r) {
        const std::string& path = entry_paths[r];
        if (!is_safe_archive_path(path) || is_folder(path)) continue;
        const auto index = package->locate(path);
        if (!index || package->is_symlink(*index) || !package->openable(*index)) continue;
        const auto info = package->entry(*index);
        // Size checks come before the read so that an entry recorded as too large costs no
        // inflating.
        if (is_folder(info.name) || !info.size_known || info.size == 0 || info.size > kMaxExtractedEntryBytes) continue;
        std::string bytes;
        // Asks for one byte over the cap, so 67,108,865 bytes coming back means the entry is too
        // long, while exactly 67,108,864 is still accepted.
        try {
            // The recorded size is only a claim: the cap holds for what actually inflates.
            bytes = package->read_prefix(*index, kMaxExtractedEntryBytes + 1);
        } catch (const ZipFormatError&) {
            continue;
        }
        if (bytes.empty() || bytes.size() > kMaxExtractedEntryBytes) continue;
        // The buffer is moved into the callback, which then owns it; `bytes` must not be used
        // after this call.
        take(base_name(path), std::move(bytes));
        ++handed;
    }
    return handed;
}

}  // namespace brevonix::media_extended
