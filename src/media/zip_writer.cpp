#include "media/zip_writer.h"

#include <zip.h>

#include <cstdio>

#include "common/errors.h"

namespace brevonix::media_multimodal {

namespace {

// DOS date of 1980-01-01 (year 0, month 1, day 1) and time 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;
// libzip deflates at the best level (9) unless told. On the repetitive markup of a large sheet
// level 9 took 1.8 s for 27 MiB, level 6 330 ms and level 5 160 ms, all three within 1% of the
// same size: level 5 keeps the size and spares the time.
constexpr zip_uint32_t kDeflateLevel = 5;

zip_int32_t method(bool deflate) { return deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE; }
zip_uint32_t level(bool deflate) { return deflate ? kDeflateLevel : 0; }

[[noreturn]] void fail_with(zip_error_t* error) {
    const std::string text = zip_error_strerror(error);
    throw AppError(text);
}

}  // namespace

ZipWriter::ZipWriter() {
    zip_error_t error;
    zip_error_init(&error);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer_) fail_with(&error);
    zip_source_keep(buffer_);
    archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
    if (!archive_) {
        zip_source_free(buffer_);
        buffer_ = nullptr;
        fail_with(&error);
    }
}

ZipWriter::~ZipWriter() {
    if (archive_) zip_discard(archive_);
    if (buffer_) zip_source_free(buffer_);
}

void ZipWriter::date_last_entry(long long index) {
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_file_set_dostime(archive_, i, kDosTime, kDosDate, 0) != 0) fail_with(zip_get_error(archive_));
    if (unix_mode_ && zip_file_set_external_attributes(archive_, i, 0, ZIP_OPSYS_UNIX,
                                                       (std::uint32_t{0100000} | *unix_mode_) << 16) != 0)
        fail_with(zip_get_error(archive_));
}

void ZipWriter::add(std::string_view name, std::string data, bool deflate) {
    const std::string& kept = data_.emplace_back(std::move(data));
    zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (!source) fail_with(zip_get_error(archive_));
    const zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        fail_with(zip_get_error(archive_));
    }
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), method(deflate), level(deflate)) != 0)
        fail_with(zip_get_error(archive_));
    date_last_entry(index);
}

bool ZipWriter::add_directory(std::string_view name) {
    std::string bare(name);
    while (!bare.empty() && (bare.back() == '/' || bare.back() == '\\')) bare.pop_back();
    const zip_int64_t index = zip_dir_add(archive_, bare.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0) return false;
    return zip_file_set_dostime(archive_, static_cast<zip_uint64_t>(index), kDosTime, kDosDate, 0) == 0;
}

void ZipWriter::add_copy(zip* source_archive, std::size_t entry, std::string_view name, bool deflate) {
    zip_source_t* source = zip_source_zip(archive_, source_archive, entry, 0, 0, -1);
    if (!source) fail_with(zip_get_error(archive_));
    const zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        fail_with(zip_get_error(archive_));
    }
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), method(deflate), level(deflate)) != 0)
        fail_with(zip_get_error(archive_));
    date_last_entry(index);
}

std::string ZipWriter::finish() {
    if (zip_close(archive_) != 0) fail_with(zip_get_error(archive_));
    archive_ = nullptr;
    data_.clear();

    if (zip_source_open(buffer_) != 0) fail_with(zip_source_error(buffer_));
    std::string bytes;
    char chunk[1 << 16];
    while (true) {
        const zip_int64_t n = zip_source_read(buffer_, chunk, sizeof chunk);
        if (n < 0) {
            zip_source_close(buffer_);
            fail_with(zip_source_error(buffer_));
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(buffer_);
    return bytes;
}

}  // namespace brevonix::media_multimodal
