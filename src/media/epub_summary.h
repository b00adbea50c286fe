#pragma once
// What the index keeps of an e-book: its title, chapter and word counts, a searchable text of
// its chapters, the cover's colours and thumbnail, and the first chapter titles.
#include <string_view>

#include "models/multimodal_analysis.h"

namespace brevonix::media_extended {

// Never fails: bytes that are no ZIP archive give the empty analysis.
media_multimodal::MultimodalAnalysis analyze_epub_bytes(std::string_view bytes);

}  // namespace brevonix::media_extended
