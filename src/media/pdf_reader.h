#pragma once
// Page count, title and searchable text of a PDF from its raw bytes: page objects and
// literal strings as written in the file. No stream is inflated and no cross-reference
// table followed, so text kept in compressed streams is not seen.
#include <string_view>

#include "models/multimodal_analysis.h"

namespace brevonix::media_multimodal {

// The empty analysis unless the bytes begin with "%PDF-"; otherwise always a page count.
MultimodalAnalysis parse_pdf_bytes(std::string_view bytes);

}  // namespace brevonix::media_multimodal
