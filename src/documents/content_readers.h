#pragma once
// The reader of spreadsheets at ingest. It takes the content in memory and never fails:
// unreadable content gives an empty analysis.
#include <string_view>

#include "models/multimodal_analysis.h"

namespace brevonix::media_extended {

// Spreadsheets are stored and listed like any file, but their contents are not read yet:
// the reader returns the empty analysis, and the asset keeps what its payload says.
media_multimodal::MultimodalAnalysis analyze_spreadsheet_bytes(std::string_view bytes, std::string_view ext);

}  // namespace brevonix::media_extended
