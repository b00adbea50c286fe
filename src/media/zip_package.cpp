/*
 * Wraps a libzip archive as an owned, read-only package whose entries are addressed by index.
 * Three ways of opening differ in their source and in how they report failure, but all check the
 * entry count before building the package. From there, callers locate or list entries and read
 * them whole or as a prefix. Whole reads are held to the package's limits and add to a running
 * total, spent_; prefix reads are bounded by the caller's maximum and the shared read budget.
 */
#include "media/zip_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>

#include "common/file_io.h"
#include "common/io_error.h"
#include "common/read_budget.h"
#include "common/text.h"

namespace brevonix::media_multimodal {

namespace {

// The message belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::optional<std::size_t> checked_count(zip_t* archive, const ZipLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // The sign is tested first because -1 cast to unsigned is the largest value, which a limit of
    // the same maximum would let through.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries) return std::nullopt;
    return static_cast<std::size_t>(count);
}

}  // namespace

void ZipPackage::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipPackage::ZipPackage(zip* archive, std::size_t count, const ZipLimits& limits)
    : archive_(archive), count_(count), limits_(limits) {}

// Reports each failure, including too many entries, as nothing. The buffer is neither copied nor
// freed by libzip, so `bytes` must outlive the returned package.
std::optional<ZipPackage> ZipPackage::open(std::string_view bytes, const ZipLimits& limits) {
    // libzip reads zero bytes as a new, empty archive; from outside that is no archive at all.
    if (bytes.empty()) return std::nullopt;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        // A successful open hands the source to the archive; after a failed one it still belongs
        // to this function and must be freed here.
        zip_source_free(source);
        return std::nullopt;
    }
    const auto count = checked_count(archive, limits);
    if (!count) {
        zip_discard(archive);
        return std::nullopt;
    }
    return ZipPackage(archive, *count, limits);
}

// Unlike `open`, throws ZipFormatError when the file is empty or is not a readable archive; an
// empty result means only that it holds more entries than the limits allow.
std::optional<ZipPackage> ZipPackage::open_file(const std::string& path, const ZipLimits& limits) {
    OpenedFile opened = open_regular_file(path);  // never a FIFO or device
    if (opened.st.st_size == 0) throw ZipFormatError(zip_error_text(ZIP_ER_NOZIP));
    // The descriptor leaves its owner here because zip_fdopen takes it over on success. If that
    // call fails, ownership stays here, so the failure branch closes it by hand.
    const int fd = opened.fd.release();
    int code = 0;
    zip_t* archive = zip_fdopen(fd, 0, &code);
    if (!archive) {
        ::close(fd);
        throw ZipFormatError(zip_error_text(code));
    }
    const auto count = checked_count(archive, limits);
    if (!count) {
        zip_discard(archive);
        return std::nullopt;
    }
    return ZipPackage(archive, *count, limits);
}

// Same rules for the buffer's lifetime as `open`, but each failure throws with a reason, too many
// entries included.
ZipPackage ZipPackage::open_or_throw(std::string_view bytes, const ZipLimits& limits) {
    if (bytes.empty()) throw ZipFormatError(zip_error_text(ZIP_ER_NOZIP));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // A failed source creation and a failed open both leave their reason in `error`, so one branch
    // can report either.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (source) zip_source_free(source);
        throw ZipFormatError(std::move(text));
    }
    zip_error_fini(&error);
    const auto count = checked_count(archive, limits);
    if (!count) {
        zip_discard(archive);
        throw ZipFormatError("too many entries");
    }
    return ZipPackage(archive, *count, limits);
}

// If the lookup fails the name stays empty, which is_safe_archive_path refuses. size_known lets
// callers tell a recorded size of 0 from a missing one.
ZipEntryInfo ZipPackage::entry(std::size_t index) const {
    ZipEntryInfo info;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), index, 0, &st) != 0) return info;
    if ((st.valid & ZIP_STAT_NAME) && st.name) info.name = st.name;
    if (st.valid & ZIP_STAT_SIZE) {
        info.size = st.size;
        info.size_known = true;
    }
    return info;
}

std::optional<std::size_t> ZipPackage::locate(std::string_view name) const {
    // The view may lack a terminator, so it is copied to a string first. The lookup stops at a
    // NUL, which is why callers working with outside names need to refuse NULs beforehand.
    const zip_int64_t index = zip_name_locate(archive_.get(), std::string(name).c_str(), 0);
    if (index < 0) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// Returns the whole entry or nothing, never a part. An empty entry gives an empty string, which is
// distinct from nothing.
std::optional<std::string> ZipPackage::read(std::size_t index, std::optional<std::uint64_t> max_bytes) {
    const ZipEntryInfo info = entry(index);
    if (!info.size_known) return std::nullopt;
    // A caller's maximum can only tighten the package's own limit, not raise it.
    const std::uint64_t cap = std::min(max_bytes.value_or(limits_.max_entry_bytes), limits_.max_entry_bytes);
    // With a total limit of 100 and 70 spent, an entry of 40 is refused because 30 remain. Passing
    // this test before adding keeps spent_ within the limit, so the subtraction does not wrap.
    if (info.size > cap || info.size > limits_.max_total_bytes - spent_) return std::nullopt;
    // Charged before reading: an entry that inflates to garbage still cost the work.
    if (!read_budget_take(info.size)) return std::nullopt;
    spent_ += info.size;

    zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
    if (!file) return std::nullopt;
    // The recorded size is only a claim: room for one byte more shows a longer entry.
    std::string bytes(static_cast<std::size_t>(info.size) + 1, '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < bytes.size()) {
        const zip_int64_t n = zip_fread(file, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    zip_fclose(file);
    if (failed || filled != info.size) return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

// Text that is not valid UTF-8 gives nothing, though its size has already been charged to spent_
// by then.
std::optional<std::string> ZipPackage::read_text(std::size_t index) {
    auto bytes = read(index);
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    return bytes;
}

std::optional<std::string> ZipPackage::read_text(std::string_view name) {
    const auto index = locate(name);
    if (!index) return std::nullopt;
    return read_text(*index);
}

// Tries a real open and closes it again without reading content; this catches entries libzip
// cannot decode, such as those with an unsupported compression method.
bool ZipPackage::openable(std::size_t index) {
    zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
    if (!file) return false;
    zip_fclose(file);
    return true;
}

bool ZipPackage::is_symlink(std::size_t index) const {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_.get(), index, 0, &opsys, &attributes) != 0) return false;
    // Unix archivers store the file mode in the upper 16 bits: attributes 0xA1FF0000 give mode
    // 0xA1FF, whose type bits 0xA000 mark a symbolic link. On other systems those bits carry no
    // such meaning, hence the opsys test.
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Needs no recorded size and leaves spent_ and limits_ alone. An entry shorter than `max_bytes` is
// returned as far as it goes, but a read error throws and drops the bytes gathered so far.
std::string ZipPackage::read_prefix(std::size_t index, std::uint64_t max_bytes) {
    zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
    if (!file) throw ZipFormatError(zip_error_strerror(zip_get_error(archive_.get())));
    std::string bytes;
    char chunk[65'536];
    while (bytes.size() < max_bytes) {
        // For a maximum of 70,000 the first request is 65,536 bytes and the next at most 4,464, so
        // the result cannot exceed the maximum.
        const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, max_bytes - bytes.size());
        // A spent read budget ends the entry here, as if it were this long.
        if (!read_budget_take(want)) break;
        const zip_int64_t n = zip_fread(file, chunk, want);
        if (n < 0) {
            // The message is copied before the entry is closed, since closing releases the error
            // it comes from.
            std::string text = zip_error_strerror(zip_file_get_error(file));
            zip_fclose(file);
            throw ZipFormatError(std::move(text));
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    return bytes;
}

}  // namespace brevonix::media_multimodal
