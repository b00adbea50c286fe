#pragma once
// Comma- and tab-separated text as rows of cell texts, and back. The reader follows the usual
// quoting and is lenient where a file breaks it; it keeps at most 5000 rows of at most 120
// cells and pads every row to the same width. Neither function fails.
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::media_extended {

using SheetRows = std::vector<std::vector<std::string>>;

inline constexpr std::size_t kMaxSheetRows = 5000;
inline constexpr std::size_t kMaxSheetColumns = 120;

// `text` is already decoded (invalid UTF-8 replaced by the caller). `truncated`, when given,
// tells whether the text holds more than the rows returned: a non-blank cell past the 120th
// column, or anything but separators and white space after the 5000th row.
SheetRows parse_csv_tsv_rows(std::string_view text, char separator, bool* truncated = nullptr);

// Rows joined by a line feed (none after the last), cells by the separator; a cell holding the
// separator, a quote or a line break is quoted with its quotes doubled.
std::string write_csv_tsv_string(const SheetRows& rows, char separator);

}  // namespace brevonix::media_extended
