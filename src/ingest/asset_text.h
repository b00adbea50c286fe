#pragma once
// The text of one asset, for the viewer and the copy-text actions.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string>

namespace brevonix::vault {

inline constexpr std::size_t kMaxAssetTextBytes = 2 * 1024 * 1024;

// Textual assets (svg, html, code, diagram and subtitle media, text MIME types and a few
// textual application types) give their stored file read as text: its first 2 MiB, invalid
// UTF-8 replaced. PDF, EPUB, DOC, DOCX and every other asset give the stored extracted text,
// or an empty text. Throws AppError: "Asset not found: {}", the file system's text when the
// stored file cannot be read, or "Stored file is outside the vault: {}" for a stored path
// that leaves the vault.
std::string read_asset_text_content(const std::filesystem::path& vault_root, SQLite::Database& db,
                                    const std::string& asset_id);

}  // namespace brevonix::vault
