/*
 * Joins the table code to the ZIP container. A workbook's bytes are opened as a package whose
 * parts the sheet reader fetches by name through callbacks, and sheets going out become named
 * parts that a ZIP writer packs. The analysis takes its rows from that reader or from the CSV/TSV
 * parser, and both end in the same summary step.
 */
#include "media/office_spreadsheet.h"

#include <zip.h>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/text.h"
#include "documents/office/csv_rows.h"
#include "documents/office/spreadsheet_summary.h"
#include "documents/office/xlsx_sheets.h"
#include "documents/office/xlsx_writer.h"
#include "media/zip_package.h"
#include "media/zip_writer.h"

namespace brevonix::media_extended {

namespace {

using media_multimodal::ZipPackage;

// Why libzip refuses the bytes, for the message of a workbook that does not open.
std::string zip_open_failure(std::string_view bytes) {
    // Empty input gets libzip's "no zip archive" text straight from the error code, without a
    // buffer source being made.
    if (bytes.empty()) {
        zip_error_t error;
        zip_error_init_with_code(&error, ZIP_ER_NOZIP);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return text;
    }
    zip_error_t error;
    zip_error_init(&error);
    // This text stays when libzip itself opens the archive, so that the refusal came from
    // ZipPackage alone.
    std::string text = "Too many entries";
    if (zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error)) {
        if (zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error)) {
            zip_discard(archive);
        } else {
            text = zip_error_strerror(&error);
            // A successful open takes over the source and zip_discard releases both; after a
            // failed open the source is still ours to free.
            zip_source_free(source);
        }
    } else {
        text = zip_error_strerror(&error);
    }
    zip_error_fini(&error);
    return text;
}

}  // namespace

std::vector<models::SpreadsheetSheetData> parse_xlsx_sheets(std::string_view bytes, bool* cut) {
    auto package = ZipPackage::open(bytes);
    if (!package) throw AppError(fmt::format("无法打开 XLSX 压缩容器: {}", zip_open_failure(bytes)));
    XlsxParts parts;
    // Both callbacks hold `package` by reference, so `parts` must not outlive this call. An
    // unreadable part arrives as empty text.
    parts.read = [&package](std::string_view name) { return package->read_text(name).value_or(std::string()); };
    parts.entry_names = [&package] {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < package->entry_count(); ++i) names.push_back(package->entry(i).name);
        return names;
    };
    return read_xlsx_sheets(parts, cut);
}

std::string write_xlsx_bytes(const std::vector<models::SpreadsheetSheetData>& sheets) {
    media_multimodal::ZipWriter writer;
    for (auto& [name, text] : xlsx_package_parts(sheets)) writer.add(name, std::move(text));
    return writer.finish();
}

media_multimodal::MultimodalAnalysis analyze_spreadsheet_bytes(std::string_view bytes, std::string_view ext) {
    std::vector<models::SpreadsheetSheetData> sheets;
    if (ext == "xlsx") {
        try {
            sheets = parse_xlsx_sheets(bytes);
        } catch (const AppError&) {
            return {};
        }
    } else {
        const bool tsv = ext == "tsv";
        // Invalid UTF-8 is replaced rather than refused, so damaged text still gives one sheet.
        sheets.push_back({tsv ? "TSV" : "CSV", parse_csv_tsv_rows(text::from_utf8_lossy(bytes), tsv ? '\t' : ',')});
    }
    return summarize_spreadsheet_sheets(sheets);
}

}  // namespace brevonix::media_extended
