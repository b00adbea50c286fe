#include "ingest/asset_text.h"

#include <fmt/format.h>

#include <array>
#include <fstream>

#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"
#include "db/sql_row.h"
#include "media/media_types.h"
#include "models/vault_paths.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

bool is_textual(const std::string& media_type, const std::string& mime, const std::string& file_name) {
    const auto ext = media_multimodal::extract_lowercase_ext(std::string_view(file_name)).value_or("");
    for (const char* binary : {"pdf", "epub", "doc", "docx"})
        if (ext == binary) return false;
    if (mime == "application/pdf" || mime == "application/epub+zip" || mime == "application/msword" ||
        mime == "application/vnd.openxmlformats-officedocument.wordprocessingml.document")
        return false;
    for (const char* m : {"svg", "html", "code", "diagram", "subtitle"})
        if (media_type == m) return true;
    if (mime.starts_with("text/")) return true;
    static constexpr std::array<std::string_view, 7> kTextualApplicationTypes = {
        "application/json", "application/xml",      "application/javascript", "application/x-yaml",
        "application/yaml", "application/x-sh",     "image/svg+xml"};
    for (auto t : kTextualApplicationTypes)
        if (mime == t) return true;
    return false;
}

std::string read_prefix(const fs::path& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AppError(os_error_text(errno));
    std::string bytes(max_bytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(max_bytes));
    if (in.bad()) throw AppError(os_error_text(errno));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

std::string read_asset_text_content(const fs::path& vault_root, SQLite::Database& db, const std::string& asset_id) {
    std::string rel, media_type, mime, file_name;
    std::optional<std::string> extracted;
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "SELECT file_rel_path, COALESCE(NULLIF(media_type, ''), 'image'), mime_type, "
                             "extracted_text, COALESCE(file_name, '') FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format("Asset not found: {}", asset_id));
        rel = db::row::text(st, 0);
        media_type = db::row::text(st, 1);
        mime = db::row::text(st, 2);
        extracted = db::row::opt_text(st, 3);
        file_name = db::row::text(st, 4);
    });
    if (file_name.empty()) file_name = fs::path(rel).filename().string();
    if (!is_textual(media_type, mime, file_name)) return extracted.value_or("");
    const auto stored = resolve_vault_path(vault_root, rel);
    if (!stored) throw AppError(fmt::format("Stored file is outside the vault: {}", rel));
    return text::from_utf8_lossy(read_prefix(*stored, kMaxAssetTextBytes));
}

}  // namespace brevonix::vault
