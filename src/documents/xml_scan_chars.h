#pragma once
// The character tests the markup scanners share: what may follow an element name for the
// name to count. Internal to the document readers.
#include <cstddef>
#include <string_view>

namespace brevonix::media_extended::scan {

// Tab, line feed, carriage return or space.
constexpr bool is_xml_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool is_space_or_gt(char c) { return is_xml_space(c) || c == '>'; }
// White space, ">" or "/": the end of an element name in a start or empty tag.
constexpr bool is_name_end(char c) { return is_space_or_gt(c) || c == '/'; }
// The character at `pos`, or NUL past the end.
constexpr char char_at(std::string_view s, std::size_t pos) { return pos < s.size() ? s[pos] : '\0'; }

}  // namespace brevonix::media_extended::scan
