#pragma once
// The text of one asset, for the viewer and the copy-text actions.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string>

namespace brevonix::vault {

inline constexpr std::size_t kMaxAssetTextBytes = 2 * 1024 * 1024;

// The stored file, read as text, for textual assets: svg, html, code, diagram and subtitle
// media, "text/" MIME types, a few textual application types and a few textual extensions;
// PDF, EPUB and Word files (by path or MIME type) and every other asset give the text
// extracted into the index, or an empty text. A file above 2 MiB gives its first 2 MiB;
// invalid UTF-8, a character cut at that limit included, becomes U+FFFD. Reads only.
// Throws AppError: "Asset not found: {}", the database's text, "无法读取文本文件: {}" or
// "无法打开文本文件: {}" with the system's reason, the reason alone when a large file's read
// fails, or "Stored file is outside the vault: {}" for a stored path that leaves the vault.
std::string read_asset_text_content(const std::filesystem::path& vault_root, SQLite::Database& db,
                                    const std::string& asset_id);

}  // namespace brevonix::vault
