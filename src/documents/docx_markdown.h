#pragma once
// The body of a WordprocessingML document as a Markdown summary: headings become "#" lines,
// list paragraphs "- " items, tables pipe tables, other paragraphs plain blocks. A textual
// scan for the Word tags, not an XML parse, so damaged documents still give what they hold.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevonix::media_extended {

struct DocxMarkdown {
    std::string markdown;               // blocks joined by one blank line
    std::vector<std::string> headings;  // at most 24, each at most 64 characters
};

// From the text of "word/document.xml". Never fails.
DocxMarkdown extract_docx_structured_markdown(std::string_view document_xml);

}  // namespace brevonix::media_extended
