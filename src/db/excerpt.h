#pragma once
// The short text excerpt that list items carry instead of an asset's whole extracted text.
#include <optional>
#include <string>

namespace brevonix::db {

// Runs of white space collapse to one blank, the ends are trimmed, and the result is cut to
// its first 200 characters; nothing (or only white space) gives nothing.
std::optional<std::string> clean_excerpt(const std::optional<std::string>& text);

}  // namespace brevonix::db
