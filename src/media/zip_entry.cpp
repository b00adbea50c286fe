/*
 * Finds the first entry in a ZIP file whose name satisfies a caller's test and returns its
 * content, opening the archive read-only for this one call. The recorded size limits the
 * allocation, and the inflated length must then agree with it.
 */
#include "media/zip_entry.h"

#include <zip.h>

#include <memory>

namespace brevonix::media {

namespace {

// Discarding closes the archive without writing anything back.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::optional<std::string> read_zip_entry(const std::filesystem::path& archive_path,
                                          const std::function<bool(std::string_view)>& matches,
                                          std::size_t max_bytes) {
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &error));
    if (!archive) return std::nullopt;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        // The first match settles the result: if it is too large or fails to read, later matching
        // entries are not tried.
        if (!name || !matches(name)) continue;
        zip_stat_t st;
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > max_bytes)
            return std::nullopt;
        // Declared after `archive`, so it is destroyed first and the entry closes before its
        // archive does, on each return path.
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), index, 0));
        if (!file) return std::nullopt;
        // The declared size is only a claim: read one byte past it to catch a lie.
        std::string bytes(static_cast<std::size_t>(st.size) + 1, '\0');
        std::size_t filled = 0;
        // zip_fread may return fewer bytes than asked, so reading goes on until the end or a full
        // buffer.
        while (filled < bytes.size()) {
            const zip_int64_t n = zip_fread(file.get(), bytes.data() + filled, bytes.size() - filled);
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            filled += static_cast<std::size_t>(n);
        }
        // For a recorded size of 10 the buffer holds 11: an entry ending at 7 or filling all 11 is
        // refused, and only exactly 10 passes.
        if (filled != st.size) return std::nullopt;
        bytes.resize(filled);
        return bytes;
    }
    return std::nullopt;
}

}  // namespace brevonix::media
