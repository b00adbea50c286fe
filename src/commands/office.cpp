/*
 * Reads and rewrites office documents stored in the vault and exposes that work as four commands.
 * An edit looks up the asset's row, reads what it needs of the stored file, builds the complete
 * new bytes in memory and only then hands them to store_edit, which either overwrites the asset or
 * adds a derived version. Spreadsheet reading, saving and the overwrite check choose the format by
 * the same test, name first and then leading bytes, and must stay in step. Picture extraction
 * takes another path: it turns the pictures found in one document into child assets, one at a
 * time.
 */
#include "commands/office.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "commands/command_target.h"
#include "commands/edit_frame.h"
#include "commands/edit_versions.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "db/asset_detail.h"
#include "db/open.h"
#include "db/sql_row.h"
#include "documents/office/csv_rows.h"
#include "editing/overwrite.h"
#include "ingest/child_assets.h"
#include "ingest/ingest_core.h"
#include "media/docx_images.h"
#include "media/office_spreadsheet.h"
#include "media/pptx_patch.h"
#include "models/vault_paths.h"

namespace brevonix::vault_editing {

namespace {

constexpr std::string_view kXlsxMime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr std::string_view kPptxMime = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
constexpr std::string_view kSpreadsheetUndoLabel = "原地覆盖表格单元格";
constexpr std::string_view kSpreadsheetNote = "表格单元格在线修订";
// The limits are only wording here: the decision comes from the truncated flag the parsers set, so
// a changed limit there needs this text changed too.
constexpr const char* kTruncatedOverwriteRefusal =
    "表格超出编辑器可显示的范围（每张表最多 5000 行 × 120 列，或有工作表过大未能读取），覆盖原文件会丢失未显示的内容，"
    "已拒绝覆盖；可另存为新版本";
constexpr std::string_view kSlidesUndoLabel = "原地更新 PPTX 幻灯片文案";
constexpr std::string_view kSlidesNote = "PPTX 页内文案修订";
constexpr std::string_view kDocxPictureTag = "DOCX 拆图";

// The path is relative to the vault root and must pass resolve_vault_path before use; the name is
// what the extension tests look at.
struct OfficeFile {
    std::string rel_path;
    std::string file_name;
};

// The asset's stored path and its file name (the path's last component when the row has none).
OfficeFile locate_office_file(SQLite::Database& db, const std::string& asset_id, std::string_view missing_message) {
    return db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, "SELECT file_rel_path, file_name FROM assets WHERE id = ?1");
        st.bind(1, asset_id);
        // The message is chosen by the caller at run time, hence fmt::runtime; it needs a slot for
        // the asset id, as the compiler can't check it.
        if (!st.executeStep()) throw AppError(fmt::format(fmt::runtime(missing_message), asset_id));
        OfficeFile out{db::row::text(st, 0), ""};
        if (const auto name = db::row::opt_text(st, 1)) {
            out.file_name = *name;
        } else {
            // Both separators count, so "docs/a.csv" is cut at index 4 and gives "a.csv"; a path
            // with no separator is taken whole as the name.
            const std::size_t cut = out.rel_path.find_last_of("/\\");
            out.file_name = cut == std::string::npos ? out.rel_path : out.rel_path.substr(cut + 1);
        }
        return out;
    });
}

// The stored file's bytes; `message` gets the file-system error in its slot.
std::string read_stored(const std::filesystem::path& vault_root, const OfficeFile& file, std::string_view message) {
    const auto path = vault::resolve_vault_path(vault_root, file.rel_path);
    // A path that does not resolve is reported through the same message as a failed read, so
    // callers have one error text for both.
    if (!path) throw AppError(fmt::format(fmt::runtime(message), "path outside the vault"));
    try {
        return read_file_bytes(*path);
    } catch (const std::exception& e) {
        throw AppError(fmt::format(fmt::runtime(message), e.what()));
    }
}

// Four bytes must be present, so the empty or shortened result of stored_head counts as no ZIP and
// the choice falls to the text formats.
bool looks_like_zip(std::string_view head) { return head.size() >= 4 && head.starts_with("PK"); }

// The first bytes of the stored file, for the format choice of a save; empty when unreadable.
std::string stored_head(const std::filesystem::path& vault_root, const OfficeFile& file) {
    const auto path = vault::resolve_vault_path(vault_root, file.rel_path);
    if (!path) return {};
    try {
        OpenedFile opened = open_regular_file(*path);
        std::string head(4, '\0');
        // A failed read gives -1 and an empty file 0; both leave the head empty, while a file of
        // three bytes leaves three. Without the resize the unread positions would stay as NUL
        // bytes.
        const ssize_t n = ::read(opened.fd.get(), head.data(), head.size());
        head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return head;
    } catch (const std::exception&) {
        return {};
    }
}

// Only the suffix is compared: the caller lowers the name beforehand and passes the suffix in
// lower case.
bool ends_with_ci(const std::string& lowered_name, std::string_view suffix) { return lowered_name.ends_with(suffix); }

// Both edit kinds end here. An overwrite uses edit_note exactly as requested, possibly absent,
// together with the undo label, and ignores version. Any other mode uses version, whose note
// already has its default filled in, and ignores the other two; its result carries no undo entry.
vault::EditResult store_edit(const std::filesystem::path& vault_root, SQLite::Database& db, const std::string& asset_id,
                       std::string_view mode, std::string bytes, const std::optional<std::string>& edit_note,
                       std::string_view undo_label, DerivedVersion version) {
    if (vault::is_overwrite_mode(mode)) {
        auto [result, entry] =
            overwrite_asset_bytes_with_undo(vault_root, db, asset_id, bytes, edit_note, std::string(undo_label));
        return {result.asset_id, std::move(entry)};
    }
    const models::IngestAssetResult result = ingest_derived_edit_version(vault_root, db, asset_id, bytes, version);
    return {result.asset_id, std::nullopt};
}

}  // namespace

namespace {

// The grid holds at most 5000 rows by 120 columns of each sheet: written over the stored file,
// a grid read from a larger table would drop everything it could not show.
bool stored_table_exceeds_grid(const std::filesystem::path& vault_root, const OfficeFile& file) {
    const std::string bytes = read_stored(vault_root, file, "无法读取表格文件: {}");
    // The parsers report through this flag whether they left something out; their rows are
    // discarded. The stored file is parsed anew because a save request carries no such flag from
    // the earlier read.
    bool truncated = false;
    if (ends_with_ci(text::to_lower(file.file_name), ".xlsx") || looks_like_zip(bytes)) {
        (void)media_extended::parse_xlsx_sheets(bytes, &truncated);
    } else {
        const char separator = ends_with_ci(text::to_lower(file.file_name), ".tsv") ? '\t' : ',';
        (void)media_extended::parse_csv_tsv_rows(text::from_utf8_lossy(bytes), separator, &truncated);
    }
    return truncated;
}

}  // namespace

SpreadsheetDataResponse read_spreadsheet_data(const std::filesystem::path& vault_root, SQLite::Database& db,
                                              const std::string& asset_id) {
    const OfficeFile file = locate_office_file(db, asset_id, "表格资产不存在: {}");
    const std::string bytes = read_stored(vault_root, file, "无法读取表格文件: {}");
    const std::string name = text::to_lower(file.file_name);
    SpreadsheetDataResponse out{asset_id, file.file_name, "", {}};
    // The bytes can overrule the name: a ZIP package stored as "a.csv" is read as a workbook, and
    // format then says "xlsx".
    if (ends_with_ci(name, ".xlsx") || looks_like_zip(bytes)) {
        out.format = "xlsx";
        out.sheets = media_extended::parse_xlsx_sheets(bytes, &out.truncated);
    } else {
        const bool tsv = ends_with_ci(name, ".tsv");
        out.format = tsv ? "tsv" : "csv";
        // A text table has no sheets of its own, so it is answered as a single one with a fixed
        // name, which lets both formats share one response shape.
        out.sheets.push_back({tsv ? "TSV" : "Sheet1", media_extended::parse_csv_tsv_rows(text::from_utf8_lossy(bytes),
                                                                                         tsv ? '\t' : ',', &out.truncated)});
    }
    return out;
}

vault::EditResult save_spreadsheet_edit(const std::filesystem::path& vault_root, SQLite::Database& db,
                                  const SaveSpreadsheetEditRequest& request) {
    const OfficeFile file = locate_office_file(db, request.asset_id, "表格资产不存在: {}");
    const std::string name = text::to_lower(file.file_name);
    std::string bytes;
    std::string_view mime;
    // For a name ending in .xlsx the file is not opened at this point. Otherwise four bytes
    // suffice for the choice, and an unreadable file does not fail here but is treated as text by
    // its name.
    if (ends_with_ci(name, ".xlsx") || looks_like_zip(stored_head(vault_root, file))) {
        bytes = media_extended::write_xlsx_bytes(request.sheets);
        mime = kXlsxMime;
    } else {
        const bool tsv = ends_with_ci(name, ".tsv");
        // A text file can hold one table, so the first sheet is the one written; a request without
        // sheets leaves the bytes empty.
        if (!request.sheets.empty())
            bytes = media_extended::write_csv_tsv_string(request.sheets.front().rows, tsv ? '\t' : ',');
        mime = tsv ? "text/tab-separated-values" : "text/csv";
    }
    // This has to come before store_edit, so that a refusal leaves the stored file untouched. The
    // mode is tested first, which spares a new version the full read and parse of the stored
    // table.
    if (vault::is_overwrite_mode(request.mode) && stored_table_exceeds_grid(vault_root, file))
        throw AppError(kTruncatedOverwriteRefusal);
    DerivedVersion version;
    version.file_name = file.file_name;
    version.mime_type = std::string(mime);
    version.media_type = "spreadsheet";
    // The default note goes into the version alone; store_edit also receives the request's own
    // optional note for the overwrite case.
    version.edit_note = request.edit_note ? *request.edit_note : std::string(kSpreadsheetNote);
    version.edge_type = "local_edit";
    version.set_as_cover = request.set_as_cover.value_or(true);
    return store_edit(vault_root, db, request.asset_id, request.mode, std::move(bytes), request.edit_note,
                      kSpreadsheetUndoLabel, std::move(version));
}

vault::EditResult patch_pptx_slide_texts(const std::filesystem::path& vault_root, SQLite::Database& db,
                                   const PatchPptxSlidesRequest& request) {
    const OfficeFile file = locate_office_file(db, request.asset_id, "演示文稿资产不存在: {}");
    // The whole deck is needed, since the patch works from the stored bytes plus the edits,
    // whereas a spreadsheet save builds its bytes from the request's sheets. A failed read or
    // patch throws before anything is stored.
    const std::string source = read_stored(vault_root, file, "无法读取源 PPTX: {}");
    std::string bytes = media_extended::patch_pptx_slides_bytes(source, request.edits);
    DerivedVersion version;
    version.file_name = file.file_name;
    version.mime_type = std::string(kPptxMime);
    version.media_type = "presentation";
    version.edit_note = request.edit_note ? *request.edit_note : std::string(kSlidesNote);
    version.edge_type = "local_edit";
    version.set_as_cover = request.set_as_cover.value_or(true);
    return store_edit(vault_root, db, request.asset_id, request.mode, std::move(bytes), request.edit_note,
                      kSlidesUndoLabel, std::move(version));
}

std::vector<db::AssetListItem> extract_docx_images_to_vault(const std::filesystem::path& vault_root,
                                                            SQLite::Database& db, const std::string& asset_id,
                                                            std::uint16_t port, const std::string& media_key) {
    const vault::ChildSource source = vault::read_child_source(db, asset_id, "文档资产不存在: {}", kDocxPictureTag);
    const auto path = vault::resolve_vault_path(vault_root, source.file_rel_path);
    if (!path)
        throw AppError(fmt::format("无法打开 DOCX 文件 {}: {}", (vault_root / source.file_rel_path).string(),
                                   "path outside the vault"));
    const auto pictures = media_extended::extract_docx_embedded_images(*path);
    // A document without usable pictures is no error: the answer is an empty list and nothing is
    // stored.
    if (pictures.empty()) return {};

    std::string base_title = "DOCX 文档";
    // A title of nothing but whitespace counts as missing, so the child titles never start with a
    // blank; otherwise the trimmed title is used.
    if (source.title && !text::trim(*source.title).empty()) base_title = std::string(text::trim(*source.title));

    std::vector<db::AssetListItem> items;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& picture = pictures[i];
        // The payload is built afresh for each picture from the shared source, so the fields set
        // below do not carry over to the next one.
        models::IngestAssetPayload payload = vault::child_payload(source, asset_id);
        payload.media_type = "image";
        payload.file_name = picture.file_name;
        // Numbers start at 1 and are padded to two digits: i = 0 gives "#01", i = 9 gives "#10",
        // and i = 99 simply widens to "#100".
        payload.title = fmt::format("{} · 插图 #{:02}", base_title, i + 1);
        payload.user_prompt =
            source.user_prompt ? *source.user_prompt : fmt::format("从 DOCX 提取的内嵌插图：{}", picture.file_name);
        // The list that is returned is filled through the last argument, in the order of the loop.
        vault::store_child(vault_root, db, payload, picture.bytes, port, media_key, items);
    }
    return items;
}

}  // namespace brevonix::vault_editing

namespace brevonix::vault {

// The read and extraction handlers copy the vault target and lease a database themselves, and the
// lease must outlive the call that uses it. The two edits run inside run_asset_edit, which
// supplies target and database; their inner lambdas capture the request by reference and so are
// valid only while the handler runs.
void register_office_commands(app::CommandTable& table) {
    table.implement("cmd_read_spreadsheet_data", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(vault_editing::read_spreadsheet_data(target.root, *lease, asset_id));
    });
    table.implement("cmd_save_spreadsheet_edit", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<vault_editing::SaveSpreadsheetEditRequest>("request");
        return run_asset_edit(ctx, [&](const VaultTarget& t, SQLite::Database& db) {
            return vault_editing::save_spreadsheet_edit(t.root, db, request);
        });
    });
    table.implement("cmd_patch_pptx_slides", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto request = args.get<vault_editing::PatchPptxSlidesRequest>("request");
        return run_asset_edit(ctx, [&](const VaultTarget& t, SQLite::Database& db) {
            return vault_editing::patch_pptx_slide_texts(t.root, db, request);
        });
    });
    table.implement("cmd_extract_docx_images", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto asset_id = args.get<std::string>("assetId");
        const VaultTarget target = copy_vault_target(ctx.core.state);
        db::PooledDb lease = db::lease_vault_db(target.root);
        return codec::to_ordered(vault_editing::extract_docx_images_to_vault(target.root, *lease, asset_id,
                                                                             target.port, target.media_key));
    });
}

}  // namespace brevonix::vault
