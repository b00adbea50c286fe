#pragma once
// Text-level scanners over XML and HTML parts of office packages and e-books: an attribute of
// a start tag, the text runs of SpreadsheetML, the first element with text, markup reduced to
// plain words, and escaping for element content. Substring searches only, no XML tree, so a
// damaged part still gives what it holds. Pure functions; none fails.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::media_extended {

// The value of `name="..."` (else `name='...'`) in a start tag, entity-decoded. Case-sensitive
// and blind to attribute boundaries: "id" also matches the end of "r:id".
std::optional<std::string> extract_attr_value(std::string_view tag, std::string_view name);

// Every unprefixed <t> element's text, entity-decoded and run together in document order.
std::string extract_all_t_text(std::string_view xml);

// The plain words of the first element, trying `names` in order, that holds any text; tags are
// matched without regard to ASCII case. Nothing when none does.
std::optional<std::string> find_tag_inner_text(std::string_view text, const std::vector<std::string>& names);

// Tags dropped (each ">" leaves one space), entities decoded, white space collapsed.
std::string strip_html_tags_plain(std::string_view markup);

// & < > " ' escaped for element content or a quoted attribute. Characters that XML 1.0 does
// not allow in a document (C0 controls but tab, line feed and carriage return; U+FFFE, U+FFFF)
// are dropped, so the written part always parses.
std::string escape_xml_str(std::string_view text);
// The same, appended to `out`.
void append_escaped_xml(std::string& out, std::string_view text);

}  // namespace brevonix::media_extended
