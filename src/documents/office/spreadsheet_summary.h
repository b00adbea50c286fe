#pragma once
// What the index keeps of a table: searchable text made of its cell values, word and sheet
// counts, and per-sheet preview facts (name, size, header row and a few sample rows) for the
// first 64 sheets, each shown cell cut at 200 characters and all of them at 64 KiB.
#include <vector>

#include "models/multimodal_analysis.h"
#include "models/spreadsheet_sheet.h"

namespace brevonix::media_extended {

// Per sheet a line "[Sheet: name]" and, for each of its first 200 rows with a non-blank cell,
// those cells joined by " | ". Sets page count, word count, extracted text (at most 64 KiB,
// absent when blank) and the preview facts `sheets` and `line_count`; nothing else.
media_multimodal::MultimodalAnalysis summarize_spreadsheet_sheets(
    const std::vector<models::SpreadsheetSheetData>& sheets);

}  // namespace brevonix::media_extended
