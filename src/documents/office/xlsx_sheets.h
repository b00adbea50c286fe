#pragma once
// The cell values of a SpreadsheetML workbook as plain texts, one list of rows per sheet, read
// from the texts of its package parts. Styles, formulas and number formats are not read; numbers
// and dates keep their stored form. Never fails on content.
#include <cstdint>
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

// What one workbook may give, whatever its parts hold: a few kilobytes of package can name a
// string of megabytes in every cell, or millions of sheets. Besides the rows and columns of
// csv_rows.h: sheets read, bytes of one cell (Excel's own cell limit), shared strings kept,
// bytes of a sheet name, and the cells (rows times the padded width) and cell bytes of all
// sheets together.
inline constexpr std::size_t kMaxWorkbookSheets = 256;
inline constexpr std::size_t kMaxCellBytes = 32'767;
inline constexpr std::size_t kMaxSharedStrings = 1'048'576;
inline constexpr std::size_t kMaxSheetNameBytes = 255;
inline constexpr std::uint64_t kMaxWorkbookCells = 1'000'000;
inline constexpr std::uint64_t kMaxWorkbookCellBytes = std::uint64_t{16} << 20;

// What is left of the workbook's budget while its sheets are read; `cut` records that a bound
// (any of the above, or the rows and columns per sheet) left something out.
struct XlsxBudget {
    std::uint64_t cells = kMaxWorkbookCells;
    std::uint64_t cell_bytes = kMaxWorkbookCellBytes;
    bool cut = false;
};

// At most 5000 rows (rows without a non-empty cell are dropped) and 120 columns per sheet,
// every row padded to the widest, within the bounds above: a cell is cut at kMaxCellBytes on
// a character boundary, and once the workbook's cells or cell bytes are spent the sheet being
// read ends and later sheets come without rows. Never empty: a package without sheets gives
// Sheet1 without rows. `cut`, when given, is set when anything was left out.
std::vector<models::SpreadsheetSheetData> read_xlsx_sheets(const XlsxParts& parts, bool* cut = nullptr);

// (sheet name, part path) in workbook order, at most kMaxWorkbookSheets; falls back to the
// worksheet entries by number.
std::vector<std::pair<std::string, std::string>> parse_workbook_sheet_targets(const XlsxParts& parts,
                                                                              bool* cut = nullptr);

// The rows of one worksheet part, with the shared strings resolved, spending `budget`.
std::vector<std::vector<std::string>> read_worksheet_rows(std::string_view sheet_xml,
                                                          const std::vector<std::string>& shared_strings,
                                                          XlsxBudget& budget);

// At most kMaxSharedStrings items, each cut at kMaxCellBytes.
std::vector<std::string> read_shared_strings(std::string_view xml, bool* cut = nullptr);

}  // namespace brevonix::media_extended
