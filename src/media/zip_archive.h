#pragma once
// ZIP archives stored as assets: the listing the index keeps, one entry read for the viewer,
// and chosen entries read out to be stored as assets of their own. Entry names that could
// leave the archive's own tree ("/x", "a/../b", a NUL) are never touched.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/multimodal_analysis.h"

namespace brevonix::media_extended {

inline constexpr std::size_t kMaxListedArchiveEntries = 5'000;   // examined by the listing
inline constexpr std::size_t kMaxKeptArchiveEntries = 120;       // kept in the preview facts
inline constexpr std::uint64_t kMaxArchivePreviewBytes = 2'097'152;
inline constexpr std::size_t kMaxExtractedArchivePaths = 60;
inline constexpr std::uint64_t kMaxExtractedEntryBytes = 67'108'864;

// False for an empty name, one that begins with "/" or "\", one holding a NUL, and one with
// a ".." component between either separator.
bool is_safe_archive_path(std::string_view name);

// The listing: the first 5,000 entries' files counted and summed, their names as the
// searchable text, the first 120 entries kept. Never fails; non-archives give nothing.
media_multimodal::MultimodalAnalysis parse_zip_archive_bytes(std::string_view bytes);

struct ArchiveEntryPreviewResponse {
    static constexpr std::string_view kRecordName = "ArchiveEntryPreviewResponse";
    std::string path;
    std::uint64_t size = 0;  // as recorded in the archive
    std::string media_type;
    std::string mime_type;
    std::optional<std::string> text_content;
    std::optional<std::string> data_base64;
    bool truncated = false;

    template <class F>
    void fields(F& f) {
        f.req("path", path);
        f.req("size", size);
        f.req("media_type", media_type);
        f.req("mime_type", mime_type);
        f.opt("text_content", text_content);
        f.opt("data_base64", data_base64);
        f.req("truncated", truncated);
    }
};

// At most 2 MiB of one entry of the archive file, as text for text kinds or base64 for
// images. Throws AppError with the message of the guard, the open, the directory, a missing
// entry, a folder entry, or the reader's own text for a read error.
ArchiveEntryPreviewResponse read_zip_entry_preview(const std::filesystem::path& archive, const std::string& entry_path);

// Reads each of the first 60 requested entries that qualify (safe name, present, not a
// folder, 1 byte to 64 MiB both recorded and inflated) and hands (file name, bytes) to
// `take`, one entry in memory at a time. Returns how many were handed over. Throws AppError
// for an empty request, an archive that does not open, or one whose directory does not read;
// these are checked before anything is handed over.
std::size_t extract_zip_entries(const std::filesystem::path& archive, const std::vector<std::string>& entry_paths,
                                const std::function<void(const std::string& file_name, std::string bytes)>& take);

}  // namespace brevonix::media_extended
