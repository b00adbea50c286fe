#include "delivery/quick_export.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>
#include <utility>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "media/clean_encode.h"
#include "media/image_ops.h"
#include "media/still_frame.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower_text(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool export_name_free(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) != 0;
}

fs::path export_candidate(const fs::path& folder, std::string_view stem, std::string_view ext, unsigned n) {
    const std::string name = n == 1 ? (ext.empty() ? std::string(stem) : fmt::format("{}.{}", stem, ext))
                                    : (ext.empty() ? fmt::format("{} ({})", stem, n) : fmt::format("{} ({}).{}", stem, n, ext));
    return folder / name;
}

std::string_view export_ext_without_dots(std::string_view ext) {
    while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    return ext;
}

// The free-name search of one export: it remembers, per stem and extension, the first number
// not yet known to be taken, so a thousand "Sunset" files cost a thousand names tried, not half a
// million. A name is settled only by an exclusive creation (`place` answers false when the name
// is taken): a file that appears in the meantime is stepped over, never replaced.
class ExportNamer {
public:
    explicit ExportNamer(fs::path folder) : folder_(std::move(folder)) {}

    fs::path place(std::string_view stem, std::string_view raw_ext, const std::function<bool(const fs::path&)>& place_at) {
        const std::string_view ext = export_ext_without_dots(raw_ext);
        unsigned& next = next_[{std::string(stem), std::string(ext)}];
        if (next == 0) next = 1;
        for (; next <= kMaxNumberedName; ++next) {
            const fs::path candidate = export_candidate(folder_, stem, ext, next);
            if (place_at(candidate)) {
                ++next;
                return candidate;
            }
        }
        throw AppError(fmt::format("导出目录中「{}」的同名文件已有 {} 个，请换一个文件夹导出", stem, kMaxNumberedName));
    }

private:
    fs::path folder_;
    std::map<std::pair<std::string, std::string>, unsigned> next_;
};

struct ExportRow {
    std::optional<std::string> title;
    std::string media_type;
    std::string file_rel_path;
};

// What the export needs of an asset's row; nothing for an id without one.
std::optional<ExportRow> export_row(SQLite::Statement& st, const std::string& id) {
    st.reset();
    st.bind(1, id);
    if (!st.executeStep()) return std::nullopt;
    ExportRow row;
    if (!st.getColumn(0).isNull()) row.title = st.getColumn(0).getString();
    row.media_type = st.getColumn(1).isNull() ? "" : st.getColumn(1).getString();
    row.file_rel_path = st.getColumn(2).isNull() ? "" : st.getColumn(2).getString();
    return row;
}

bool export_source_is_regular(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

constexpr std::string_view kReencodableExts[] = {"jpeg", "webp", "tiff", "png", "jpg", "bmp", "gif"};

std::string export_derived_format(std::string_view ext) {
    if (ext == "jpeg" || ext == "jpg") return "jpg";
    if (ext == "webp") return "webp";
    return "png";
}

// A GIF's first frame or a BMP as PNG bytes, for the clean encoder, which reads web formats only.
std::string export_still_as_png(std::string_view bytes) {
    try {
        return media::encode_png_scratch(media::decode_gif_or_bmp_still(bytes));
    } catch (const std::exception& e) {
        vips_error_clear();
        throw AppError(fmt::format("Failed decoding source image: {}", text::trim(e.what())));
    }
}

}  // namespace

std::string sanitize_export_stem(std::string_view raw) {
    std::string replaced;
    replaced.reserve(raw.size());
    for (const char c : text::trim(raw)) {
        switch (c) {
            case '\t': case '\n': case '\r': case '"': case '*': case '/': case ':':
            case '<': case '>': case '?': case '\\': case '|':
                replaced.push_back('_');
                break;
            default:
                replaced.push_back(c);
        }
    }
    // Full stops and white space are taken off the ends together: ". ." leaves nothing.
    std::string_view s = replaced;
    for (std::size_t before = s.size() + 1; s.size() != before;) {
        before = s.size();
        s = text::trim(s);
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    }
    return std::string(text::take_chars(s, 80));
}

std::optional<fs::path> allocate_non_colliding_path(const fs::path& folder, std::string_view stem, std::string_view ext) {
    ext = export_ext_without_dots(ext);
    for (unsigned n = 1; n <= kMaxNumberedName; ++n) {
        fs::path candidate = export_candidate(folder, stem, ext, n);
        if (export_name_free(candidate)) return candidate;
    }
    return std::nullopt;
}

QuickExportReport export_assets_to_computer(const fs::path& vault_root, SQLite::Database& db,
                                            const QuickExportOptions& options) {
    const std::string dest_text(text::trim(options.dest_dir));
    if (dest_text.empty()) throw AppError("请选择导出目标文件夹");
    if (options.asset_ids.empty()) throw AppError("未选中需要导出的资产");
    const fs::path dest(dest_text);
    {
        std::error_code ec;
        fs::create_directories(dest, ec);
        if (ec) throw AppError(fmt::format("无法创建导出目录 {}：{}", text::from_utf8_lossy(dest.native()), ec.message()));
    }
    const std::string fmt_name = ascii_lower_text(text::trim(options.format));
    const bool copy_unchanged = (fmt_name.empty() || fmt_name == "original") && !options.max_edge && options.keep_metadata;

    QuickExportReport report;
    report.dest_dir = text::from_utf8_lossy(dest.native());
    ExportNamer namer(dest);
    SQLite::Statement rows(db, "SELECT title, media_type, file_rel_path FROM assets WHERE id = ?1");

    std::size_t position = 0;
    for (const std::string& id : options.asset_ids) {
        ++position;
        std::optional<ExportRow> row;
        try {
            row = export_row(rows, id);
        } catch (const SQLite::Exception&) {
            row.reset();
        }
        if (!row || row->file_rel_path.empty()) continue;
        const fs::path source = vault_root / row->file_rel_path;
        if (!export_source_is_regular(source)) continue;

        std::string ext = "bin";
        {
            const std::string raw = source.extension().string();
            if (!raw.empty() && text::is_valid_utf8(raw)) ext = ascii_lower_text(std::string_view(raw).substr(1));
        }
        std::string stem_source;
        if (row->title && !text::trim(*row->title).empty()) {
            stem_source = std::string(text::trim(*row->title));
        } else {
            const std::string file_stem = source.stem().string();
            stem_source = !file_stem.empty() && text::is_valid_utf8(file_stem) ? file_stem : "asset";
        }
        std::string stem = sanitize_export_stem(stem_source);
        if (stem.empty()) stem = fmt::format("brevonix_{:02}", position);

        bool reencode = false;
        if (row->media_type == "image" && !copy_unchanged)
            for (const auto e : kReencodableExts) reencode = reencode || ext == e;

        const char* failure_prefix = reencode ? "写入导出文件失败" : "复制原文件至目标目录失败";
        std::uint64_t bytes = 0;
        fs::path written;
        if (reencode) {
            std::string source_bytes;
            try {
                source_bytes = read_file_bytes(source);
            } catch (const std::exception& e) {
                throw AppError(fmt::format("读取原文件失败：{}", e.what()));
            }
            const std::string target = fmt_name.empty() || fmt_name == "original" ? export_derived_format(ext) : fmt_name;
            if (ext == "gif" || ext == "bmp") source_bytes = export_still_as_png(source_bytes);
            const CleanImage clean =
                encode_image_clean(source_bytes, target, options.quality, options.max_edge, !options.keep_metadata);
            try {
                // Written as the atomic writer writes (complete and flushed before it has its
                // name), under a name that is free when it is moved in.
                media::PendingNewFile file(dest);
                file.write(clean.bytes);
                written = namer.place(stem, clean.ext, [&](const fs::path& at) { return file.install(at); });
            } catch (const IoError& e) {
                throw AppError(fmt::format("{}：{}", failure_prefix, e.what()));
            }
            bytes = clean.bytes.size();
        } else {
            try {
                // As the system's copy makes a file, created under a name that was free.
                OpenedFile in = open_regular_file(source);
                written = namer.place(stem, ext, [&](const fs::path& at) {
                    const auto copied = media::copy_into_new_file(in.fd.get(), source, at);
                    if (copied) bytes = *copied;
                    return copied.has_value();
                });
            } catch (const IoError& e) {
                throw AppError(fmt::format("{}：{}", failure_prefix, e.what()));
            }
        }
        ++report.exported_count;
        report.total_bytes += bytes;
        if (!report.first_file_path) report.first_file_path = text::from_utf8_lossy(written.native());
    }
    if (report.exported_count == 0) throw AppError("所选资产原文件不存在或无法读取");
    return report;
}

std::uint64_t export_light_asset(const fs::path& vault_root, SQLite::Database& db, const ExportLightOptions& options) {
    const db::AssetDetail detail = db::get_asset_detail(db, vault_root, options.asset_id, 0, "");
    std::string bytes;
    try {
        bytes = read_file_bytes(fs::path(detail.file_abs_path));
    } catch (const std::exception& e) {
        throw AppError(fmt::format("Failed reading source image: {}", e.what()));
    }
    const CleanImage clean =
        encode_image_clean(bytes, options.format, options.quality, options.max_edge, options.strip_metadata);
    const fs::path dest(options.dest_path);
    if (dest.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dest.parent_path(), ec);
        if (ec) throw AppError(ec.message());
    }
    try {
        media::write_atomic_impl(dest, clean.bytes, false);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("Failed writing exported file: {}", e.what()));
    }
    return clean.bytes.size();
}

}  // namespace brevonix::delivery
