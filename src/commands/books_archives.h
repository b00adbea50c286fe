#pragma once
// Looking inside stored e-books, ZIP archives and SQLite files: the whole book for the
// reader, one archive entry for the viewer or chosen entries as assets of their own, and a
// read-only look at a database. Only the extraction writes (new child assets).
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/asset_detail.h"
#include "documents/sqlite_console.h"
#include "media/epub_book.h"
#include "media/zip_archive.h"

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

struct ArchiveExtractRequest {
    static constexpr std::string_view kRecordName = "ArchiveExtractRequest";
    std::string asset_id;
    std::vector<std::string> entry_paths;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("entry_paths", entry_paths);
    }
};

// The tag every extracted child carries.
inline constexpr std::string_view kUnpackedTag = "解包入库";

// Throws AppError "EPUB 资产不存在: {}", "无法读取 EPUB 文件: {}", the parser's or the
// database's text.
media_extended::EpubBookResponse read_epub_book(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                const std::string& asset_id);

// Throws AppError "压缩包资产不存在: {}", the preview's or the database's text.
media_extended::ArchiveEntryPreviewResponse preview_archive_entry(const std::filesystem::path& vault_root,
                                                                  SQLite::Database& db, const std::string& asset_id,
                                                                  const std::string& entry_path);

// Each qualifying entry becomes a child of the archive in its lineage ("cross_modal_derive"),
// with its provider, project, category, conversation and tags plus kUnpackedTag. When one
// ingest fails the call ends with its text and the children before it stay.
std::vector<db::AssetListItem> extract_archive_entries_to_vault(const std::filesystem::path& vault_root,
                                                                SQLite::Database& db,
                                                                const ArchiveExtractRequest& request,
                                                                std::uint16_t port, const std::string& media_key);

// Throws AppError "SQLite 资产不存在: {}", the console's or the database's text.
media_extended::SqliteInspectResponse inspect_sqlite_asset(const std::filesystem::path& vault_root,
                                                           SQLite::Database& db, const std::string& asset_id);
media_extended::SqliteQueryResponse query_sqlite_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                       const std::string& asset_id,
                                                       const std::optional<std::string>& table,
                                                       const std::optional<std::string>& sql,
                                                       std::optional<std::uint64_t> limit,
                                                       std::optional<std::uint64_t> offset);

// Implements cmd_read_epub_book, cmd_preview_archive_entry, cmd_extract_archive_entries,
// cmd_inspect_sqlite_database and cmd_query_sqlite_database.
void register_book_archive_commands(app::CommandTable& table);

}  // namespace brevonix::vault
