#pragma once
// The reader of text-like assets: Markdown and plain-text documents, source code, SVG
// drawings, HTML pages and diagram sources. Never fails.
#include <optional>
#include <string>
#include <string_view>

#include "models/multimodal_analysis.h"

namespace brevonix::media_multimodal {

// Bytes are read as UTF-8 with replacement characters. `media_type` is one of the media-type
// words ("svg", "html", "code", "diagram", "document", ...), compared exactly; the language
// word comes from format detection.
MultimodalAnalysis parse_text_asset(std::string_view bytes, std::string_view media_type,
                                    const std::optional<std::string>& code_language);

}  // namespace brevonix::media_multimodal
