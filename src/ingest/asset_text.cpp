#include "ingest/asset_text.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "common/ascii_search.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "db/sql_row.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> endings) {
    for (auto e : endings)
        if (s.ends_with(e)) return true;
    return false;
}

bool equals_any(std::string_view s, std::initializer_list<std::string_view> values) {
    for (auto v : values)
        if (s == v) return true;
    return false;
}

// Documents whose stored file is a container (PDF, e-books, Word) are read through the text
// extracted at ingest, whatever their media or MIME type claims; then the text kinds, text
// MIME types and a few textual formats known by extension read their own file. Media and
// MIME types compare exactly: "Code" is not code.
bool reads_stored_file(std::string_view lower_path, std::string_view media_type, std::string_view mime) {
    if (ends_with_any(lower_path, {".epub", ".pdf", ".docx", ".doc"})) return false;
    if (equals_any(mime, {"application/pdf", "application/epub+zip"})) return false;
    if (equals_any(media_type, {"svg", "html", "code", "diagram", "subtitle"})) return true;
    if (mime.starts_with("text/")) return true;
    if (equals_any(mime, {"image/vnd.dxf", "application/xml", "application/sql", "application/json",
                          "application/toml", "application/x-yaml", "application/x-subrip",
                          "application/javascript", "application/x-ipynb+json"}))
        return true;
    return ends_with_any(lower_path, {".ics", ".ipynb", ".dxf", ".drawio", ".mm", ".opml"});
}

// Opened non-blocking and only as a regular file: a FIFO or device in the asset's place is
// refused at once, never waited on or read without end.
UniqueFd open_text_file(const fs::path& path, std::string_view failure) {
    try {
        return open_regular_file(path).fd;
    } catch (const IoError& e) {
        throw AppError(fmt::format("{}: {}", failure, e.what()));
    }
}

std::string read_whole(const fs::path& path, std::uintmax_t size) {
    const UniqueFd fd = open_text_file(path, "无法读取文本文件");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    // The file may grow or shrink while it is read: whatever the reads return is the text.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw AppError(fmt::format("无法读取文本文件: {}", os_error_text(errno)));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// One read into a buffer of the limit: a large file costs the buffer, not its size.
std::string read_head(const fs::path& path) {
    const UniqueFd fd = open_text_file(path, "无法打开文本文件");
    std::string bytes(kMaxAssetTextBytes, '\0');
    ssize_t n;
    do {
        n = ::read(fd.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw AppError(os_error_text(errno));
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

}  // namespace

std::string read_asset_text_content(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id) {
    std::string rel, media_type, mime;
    std::optional<std::string> extracted;
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "SELECT a.file_rel_path, COALESCE(NULLIF(a.media_type, ''), 'image'), a.mime_type, "
                             "t.extracted_text FROM assets a LEFT JOIN asset_texts t ON t.asset_rowid = a.rowid "
                             "WHERE a.id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("Asset not found: {}", asset_id));
        rel = db::row::text(st, 0);
        media_type = db::row::text(st, 1);
        mime = db::row::text(st, 2);
        extracted = db::row::opt_text(st, 3);
    });
    if (!reads_stored_file(media_multimodal::ascii_lowered(rel), media_type, mime)) return extracted.value_or("");
    const auto stored = resolve_vault_path(vault_root, rel);
    if (!stored) throw AppError(fmt::format("Stored file is outside the vault: {}", rel));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*stored, ec);
    if (ec) throw AppError(fmt::format("无法读取文本文件: {}", os_error_text(ec.value())));
    return text::from_utf8_lossy(size <= kMaxAssetTextBytes ? read_whole(*stored, size) : read_head(*stored));
}

}  // namespace brevonix::vault
