#pragma once
// Spreadsheet packages and files: workbooks read from and written to XLSX bytes, and the
// summary of any table (XLSX, CSV, TSV) that the index keeps at import and after an edit.
#include <string>
#include <string_view>
#include <vector>

#include "models/multimodal_analysis.h"
#include "models/spreadsheet_sheet.h"

namespace brevonix::media_extended {

// Every sheet of a workbook as cell texts, within the bounds of read_xlsx_sheets (at most 5000
// rows by 120 columns each); `cut`, when given, tells whether they left anything out. Throws
// AppError "无法打开 XLSX 压缩容器: {}" when the bytes are no readable ZIP archive; missing or
// damaged parts, and parts inflating past 64 MiB, contribute nothing (and count as cut).
std::vector<models::SpreadsheetSheetData> parse_xlsx_sheets(std::string_view bytes, bool* cut = nullptr);

// A minimal workbook of the sheets (one empty Sheet1 for none). Throws AppError with the ZIP
// writer's description.
std::string write_xlsx_bytes(const std::vector<models::SpreadsheetSheetData>& sheets);

// By the detected extension: "xlsx" reads a workbook (an unreadable one gives the empty
// analysis), "tsv" one sheet TSV, anything else one sheet CSV. Never fails.
media_multimodal::MultimodalAnalysis analyze_spreadsheet_bytes(std::string_view bytes, std::string_view ext);

}  // namespace brevonix::media_extended
