#pragma once
// New texts for the DrawingML paragraphs of one slide or notes part, written in document order
// over the paragraphs that hold real text. Everything but the texts (shape trees, run and
// paragraph properties, breaks, fields) is left as it was. A pure text transformation.
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::media_extended {

// The first paragraph with text takes texts[0], the next one texts[1] and so on; its first
// run gets the new text and its later runs become empty. Empty paragraphs and slide-number
// fields (up to three digits) are passed over. Texts left over become plain paragraphs before
// the last </p:txBody>, blank ones skipped.
std::string replace_slide_text_runs(std::string_view xml, const std::vector<std::string>& texts);

// The lines of a notes text, each trimmed, empty ones left out.
std::vector<std::string> notes_text_lines(std::string_view notes);

}  // namespace brevonix::media_extended
