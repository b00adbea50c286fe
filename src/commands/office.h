#pragma once
// Edits and extractions of office documents in the vault: tables read as grids of cell texts
// and saved back, slide texts rewritten, and the pictures of a Word document taken in as
// assets of their own.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/edit_frame.h"
#include "db/asset_detail.h"
#include "models/slide_text_edit.h"
#include "models/spreadsheet_sheet.h"

namespace brevonix::vault_editing {

struct SpreadsheetDataResponse {
    static constexpr std::string_view kRecordName = "SpreadsheetDataResponse";
    std::string asset_id;
    std::string file_name;
    std::string format;  // "xlsx", "csv" or "tsv"
    std::vector<models::SpreadsheetSheetData> sheets;
    // The stored table holds more than `sheets` shows (rows, columns or sheets past the grid's
    // bounds, or a sheet too large to read): saving over the file is refused.
    bool truncated = false;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("file_name", file_name);
        f.req("format", format);
        f.req("sheets", sheets);
        f.req("truncated", truncated);
    }
};

struct SaveSpreadsheetEditRequest {
    static constexpr std::string_view kRecordName = "SaveSpreadsheetEditRequest";
    std::string asset_id;
    std::string mode;  // "overwrite" in any ASCII case replaces the file; anything else makes a version
    std::vector<models::SpreadsheetSheetData> sheets;
    std::optional<std::string> edit_note;
    std::optional<bool> set_as_cover;  // absent: true

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("mode", mode);
        f.req("sheets", sheets);
        f.opt("edit_note", edit_note);
        f.opt("set_as_cover", set_as_cover);
    }
};

struct PatchPptxSlidesRequest {
    static constexpr std::string_view kRecordName = "PatchPptxSlidesRequest";
    std::string asset_id;
    std::string mode;
    std::vector<models::SlideTextEditItem> edits;
    std::optional<std::string> edit_note;
    std::optional<bool> set_as_cover;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("mode", mode);
        f.req("edits", edits);
        f.opt("edit_note", edit_note);
        f.opt("set_as_cover", set_as_cover);
    }
};

// The stored table as sheets of cell texts: a workbook when the name ends in .xlsx or the
// bytes are a ZIP package, TSV for .tsv, else CSV. Throws AppError "表格资产不存在: {}",
// "无法读取表格文件: {}", "无法打开 XLSX 压缩容器: {}" or the database's text.
SpreadsheetDataResponse read_spreadsheet_data(const std::filesystem::path& vault_root, SQLite::Database& db,
                                              const std::string& asset_id);

// Writes the sheets in the stored file's format, chosen as reading chooses it (a workbook
// stays a workbook whatever its name), then overwrites in place (mode "overwrite" in any ASCII
// case, with an undo entry) or stores a new version under the asset. An overwrite of a table
// that holds more than the grid could show (the readers' row and column limits, a sheet too
// large to read) is refused, since it would drop the rest; a new version is still stored.
// Throws AppError "表格资产不存在: {}", the refusal "表格超出编辑器可显示的范围…", the ZIP
// writer's, the database's or the store's text.
vault::EditResult save_spreadsheet_edit(const std::filesystem::path& vault_root, SQLite::Database& db,
                                  const SaveSpreadsheetEditRequest& request);

// Rewrites the stored deck's slide texts, then overwrites in place or stores a new version.
// Throws AppError "演示文稿资产不存在: {}", "无法读取源 PPTX: {}", the patch's, the database's
// or the store's text.
vault::EditResult patch_pptx_slide_texts(const std::filesystem::path& vault_root, SQLite::Database& db,
                                   const PatchPptxSlidesRequest& request);

// Each PNG, JPEG or WebP picture of a stored Word document ingested as a child image of it,
// titled "{title} · 插图 #01"... and tagged "DOCX 拆图", in entry-name order; a picture already
// stored is listed as that asset. When one ingest fails the call ends with its text and the
// pictures before it stay. Throws AppError "文档资产不存在: {}", the package reader's, the
// database's or the ingest's text.
std::vector<db::AssetListItem> extract_docx_images_to_vault(const std::filesystem::path& vault_root,
                                                            SQLite::Database& db, const std::string& asset_id,
                                                            std::uint16_t port, const std::string& media_key);

}  // namespace brevonix::vault_editing

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::vault {

// Implements cmd_read_spreadsheet_data, cmd_save_spreadsheet_edit, cmd_patch_pptx_slides and
// cmd_extract_docx_images.
void register_office_commands(app::CommandTable& table);

}  // namespace brevonix::vault
