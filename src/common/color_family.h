#pragma once
// The colour family of a hex colour, as the organiser, the index and the search name it.
#include <string_view>

namespace brevonix::automation {

// One of "mono", "red", "orange", "yellow", "green", "blue", "purple". Leading "#" are
// skipped (white space is not trimmed); a text that is not six hex digits, and colours that
// are nearly grey, nearly black or nearly white, give "mono".
std::string_view classify_hex_color_family(std::string_view hex);

}  // namespace brevonix::automation
