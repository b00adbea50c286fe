#pragma once
// The parts of a minimal SpreadsheetML workbook (content types, package and workbook
// relationships, workbook, one worksheet per sheet) written from sheets of cell texts: texts
// that look like plain numbers become numbers, the rest inline strings. No styles, no shared
// strings. The caller zips the parts in the order given.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/spreadsheet_sheet.h"

namespace brevonix::media_extended {

// (entry name, text) in package order.
std::vector<std::pair<std::string, std::string>> xlsx_package_parts(
    const std::vector<models::SpreadsheetSheetData>& sheets);

// Bijective base 26: 0 gives A, 25 Z, 26 AA, 701 ZZ, 702 AAA.
std::string column_letters(std::size_t index);

// True when a cell text is written as a number: "0", or a finite decimal without a leading
// zero, without surrounding white space.
bool is_plain_number(std::string_view text);

// The names as written: forbidden characters (* / : ? [ ] \) dropped, at most 31 characters,
// "Sheet{n}" for a blank name, and a later duplicate (compared without regard to case)
// numbered " (2)", " (3)"... within the 31 characters.
std::vector<std::string> written_sheet_names(const std::vector<models::SpreadsheetSheetData>& sheets);

}  // namespace brevonix::media_extended
