#include "plugins/package_pack.h"

#include <zip.h>

#include <system_error>

#include "common/errors.h"
#include "common/text.h"
#include "plugins/manifest.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

// MS-DOS date of 1980-01-01 (year offset 0, month 1, day 1) and time 00:00:00: packages of the
// same files come out byte for byte the same.
constexpr zip_uint16_t kPackDosDate = (0u << 9) | (1u << 5) | 1u;
constexpr zip_uint16_t kPackDosTime = 0;

std::string writer_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

void add_file(zip_t* archive, const fs::path& file, const std::string& entry_name) {
    // Read from disk while the archive is written, one file at a time: a source named by path
    // is opened only then, so neither the files' bytes nor their descriptors pile up.
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
    if (!source) throw AppError(writer_error(archive));
    const zip_int64_t index = zip_file_add(archive, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw AppError(writer_error(archive));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive, i, kPackDosTime, kPackDosDate, 0) != 0)
        throw AppError(writer_error(archive));
}

void add_recursive(const fs::path& root, const fs::path& dir, zip_t* archive, std::size_t& count) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) throw AppError(ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = text::from_utf8_lossy(it->path().filename().string());
        if (left_out_of_pack(name)) continue;
        std::string rel = text::from_utf8_lossy(it->path().lexically_relative(root).generic_string());
        for (char& c : rel)
            if (c == '\\') c = '/';
        std::error_code e2;
        const fs::file_status link_st = it->symlink_status(e2);
        if (e2) continue;
        const fs::file_status st = fs::is_symlink(link_st) ? it->status(e2) : link_st;
        if (e2) continue;
        if (fs::is_directory(st)) {
            if (!fs::is_symlink(link_st)) add_recursive(root, it->path(), archive, count);
        } else if (fs::is_regular_file(st)) {
            add_file(archive, it->path(), rel);
            ++count;
        }
    }
}

}  // namespace

bool left_out_of_pack(std::string_view name) { return name == ".git" || name == "node_modules" || name == ".DS_Store"; }

std::size_t pack_plugin_dir_to_zip(const fs::path& src_dir, const fs::path& dest_zip) {
    (void)load_manifest_from_dir(src_dir);
    std::error_code ec;
    if (dest_zip.has_parent_path()) {
        fs::create_directories(dest_zip.parent_path(), ec);
        if (ec) throw AppError(ec.message());
    }
    int code = 0;
    zip_t* raw = zip_open(dest_zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!raw) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw AppError(text);
    }
    std::size_t count = 0;
    try {
        add_recursive(src_dir, src_dir, raw, count);
    } catch (...) {
        zip_discard(raw);
        throw;
    }
    if (zip_close(raw) != 0) {
        std::string text = writer_error(raw);
        zip_discard(raw);
        throw AppError(text);
    }
    return count;
}

}  // namespace brevonix::plugins
