#include "commands/books_archives.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "commands/command_target.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "db/open.h"
#include "db/sql_row.h"
#include "ingest/child_assets.h"

namespace brevonix::vault {

namespace {

struct StoredFile {
    std::string file_rel_path;
    std::optional<std::string> file_name;
};

// The stored file of an asset, whatever its archive or trash state.
StoredFile stored_file_of(SQLite::Database& db, const std::string& asset_id, std::string_view missing) {
    return db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, "SELECT file_rel_path, file_name FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        if (!st.executeStep()) throw AppError(fmt::format(fmt::runtime(missing), asset_id));
        return StoredFile{db::row::text(st, 0), db::row::opt_text(st, 1)};
    });
}

std::string shown_name(const StoredFile& file, const std::filesystem::path& path, std::string_view fallback) {
    if (file.file_name) return *file.file_name;
    const std::string last = path.filename().string();
    return text::is_valid_utf8(last) && !last.empty() ? last : std::string(fallback);
}

}  // namespace

media_extended::EpubBookResponse read_epub_book(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                const std::string& asset_id) {
    const StoredFile file = stored_file_of(db, asset_id, "EPUB 资产不存在: {}");
    const std::filesystem::path path = vault_root / file.file_rel_path;
    std::string bytes;
    try {
        bytes = read_file_bytes(path);
    } catch (const std::exception& e) {
        throw AppError(fmt::format("无法读取 EPUB 文件: {}", e.what()));
    }
    return media_extended::parse_epub_book_bytes(bytes, asset_id, shown_name(file, path, "book.epub"));
}

media_extended::ArchiveEntryPreviewResponse preview_archive_entry(const std::filesystem::path& vault_root,
                                                                  SQLite::Database& db, const std::string& asset_id,
                                                                  const std::string& entry_path) {
    const StoredFile file = stored_file_of(db, asset_id, "压缩包资产不存在: {}");
    return media_extended::read_zip_entry_preview(vault_root / file.file_rel_path, entry_path);
}

std::vector<db::AssetListItem> extract_archive_entries_to_vault(const std::filesystem::path& vault_root,
                                                                SQLite::Database& db,
                                                                const ArchiveExtractRequest& request,
                                                                std::uint16_t port, const std::string& media_key) {
    const vault::ChildSource source =
        vault::read_child_source(db, request.asset_id, "压缩包资产不存在: {}", kUnpackedTag);
    const std::filesystem::path archive = vault_root / source.file_rel_path;
    const std::string_view prompt = source.user_prompt ? text::trim(*source.user_prompt) : std::string_view();

    std::vector<db::AssetListItem> items;
    media_extended::extract_zip_entries(archive, request.entry_paths, [&](const std::string& file_name, std::string bytes) {
        models::IngestAssetPayload payload = vault::child_payload(source, request.asset_id);
        payload.file_name = file_name;
        payload.title = file_name;
        payload.user_prompt = prompt.empty() ? fmt::format("从压缩包「{}」解包提取：{}", source.title.value_or("工程包"), file_name)
                                             : fmt::format("[ZIP 解包 · {}] {}", file_name, prompt);
        vault::store_child(vault_root, db, payload, bytes, port, media_key, items);
    });
    return items;
}

media_extended::SqliteInspectResponse inspect_sqlite_asset(const std::filesystem::path& vault_root,
                                                           SQLite::Database& db, const std::string& asset_id) {
    const StoredFile file = stored_file_of(db, asset_id, "SQLite 资产不存在: {}");
    const std::filesystem::path path = vault_root / file.file_rel_path;
    return media_extended::inspect_sqlite_file(path, asset_id, shown_name(file, path, "database.sqlite"));
}

media_extended::SqliteQueryResponse query_sqlite_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                       const std::string& asset_id,
                                                       const std::optional<std::string>& table,
                                                       const std::optional<std::string>& sql,
                                                       std::optional<std::uint64_t> limit,
                                                       std::optional<std::uint64_t> offset) {
    const StoredFile file = stored_file_of(db, asset_id, "SQLite 资产不存在: {}");
    return media_extended::query_sqlite_file(vault_root / file.file_rel_path, table, sql, limit.value_or(100),
                                             offset.value_or(0));
}

void register_book_archive_commands(app::CommandTable& table) {
    table.implement("cmd_read_epub_book", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(read_epub_book(target.root, *lease, asset_id));
    });
    table.implement("cmd_preview_archive_entry", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const auto entry_path = args.get<std::string>("entryPath");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(preview_archive_entry(target.root, *lease, asset_id, entry_path));
    });
    table.implement("cmd_extract_archive_entries", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<ArchiveExtractRequest>("request");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(
            extract_archive_entries_to_vault(target.root, *lease, request, target.port, target.media_key));
    });
    table.implement("cmd_inspect_sqlite_database", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(inspect_sqlite_asset(target.root, *lease, asset_id));
    });
    table.implement("cmd_query_sqlite_database", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const auto table_name = args.opt<std::string>("table");
        const auto sql = args.opt<std::string>("sql");
        const auto limit = args.opt<std::uint64_t>("limit");
        const auto offset = args.opt<std::uint64_t>("offset");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(query_sqlite_asset(target.root, *lease, asset_id, table_name, sql, limit, offset));
    });
}

}  // namespace brevonix::vault
