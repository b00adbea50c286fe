#pragma once
// The cell values of a SpreadsheetML workbook as plain texts, one list of rows per sheet, read
// from the texts of its package parts. Styles, formulas and number formats are not read; numbers
// and dates keep their stored form. Never fails on content.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/spreadsheet_sheet.h"

namespace brevonix::media_extended {

struct XlsxParts {
    // The text of a part by its exact entry name; empty when it is missing or unreadable.
    std::function<std::string(std::string_view)> read;
    // Every entry name in archive order; asked only when the workbook lists no sheet.
    std::function<std::vector<std::string>()> entry_names;
};

// At most 5000 rows (rows without a non-empty cell are dropped) and 120 columns per sheet,
// every row padded to the widest. Never empty: a package without sheets gives Sheet1 without rows.
// `truncated`, when given, tells whether the workbook holds more than the sheets returned: a
// sheet whose part cannot be read (missing, damaged, too large to inflate) or one with more
// rows or columns of values than the limits.
std::vector<models::SpreadsheetSheetData> read_xlsx_sheets(const XlsxParts& parts, bool* truncated = nullptr);

// (sheet name, part path) in workbook order; falls back to the worksheet entries by number.
std::vector<std::pair<std::string, std::string>> parse_workbook_sheet_targets(const XlsxParts& parts);

// The rows of one worksheet part, with the shared strings resolved; `truncated` as above.
std::vector<std::vector<std::string>> read_worksheet_rows(std::string_view sheet_xml,
                                                          const std::vector<std::string>& shared_strings,
                                                          bool* truncated = nullptr);

std::vector<std::string> read_shared_strings(std::string_view xml);

}  // namespace brevonix::media_extended
