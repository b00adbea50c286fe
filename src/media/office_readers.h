#pragma once
// Word (DOCX) and PowerPoint (PPTX) packages: searchable text, title, page or slide count,
// headings or slides, and colours and a thumbnail from a picture inside the package. The
// parts are scanned as text for their paragraph tags. Neither reader fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/multimodal_analysis.h"

namespace brevonix::media_multimodal {

MultimodalAnalysis parse_docx_bytes(std::string_view bytes);
MultimodalAnalysis parse_pptx_bytes(std::string_view bytes);

// The texts of the paragraphs `paragraph_tag` ("w:p", "a:p") of one XML part, each the
// entity-decoded text runs `run_tag` ("w:t", "a:t") run together, trimmed, empty ones left
// out, in document order.
std::vector<std::string> extract_ooxml_paragraphs(std::string_view xml, std::string_view paragraph_tag,
                                                  std::string_view run_tag);

// The number n of an entry named prefix + n + ".xml" ("ppt/slides/slide12.xml" gives 12).
std::optional<std::uint32_t> parse_slide_number(std::string_view entry_name, std::string_view prefix);

}  // namespace brevonix::media_multimodal
