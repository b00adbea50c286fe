#pragma once
// The chapters of an e-book made safe to insert into a page: active content goes with what
// it holds, a fixed set of elements survives without attributes, web links open apart with
// no referrer, and pictures come inline as data URLs. Also the chapter's plain text, the
// resolution of references inside the package, and the text scans the e-book reader shares.
// Pure functions: reading the package is the caller's.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevonix::media_extended {

// Resolves `reference` (fragment and query cut, percent escapes decoded, "\" read as "/")
// against the folder `base` into an entry path without "." or ".." segments and without a
// leading or trailing "/". A reference that begins with "/" ignores the base.
std::string normalize_epub_rel_path(std::string_view base, std::string_view reference);

// The most pictures inlined into one book, and the largest picture inlined.
inline constexpr std::size_t kMaxEpubImages = 24;
inline constexpr std::size_t kMaxEpubImageBytes = 524'288;

struct EpubImage {
    std::string entry_name;  // as the package writes it; its extension gives the type
    std::string bytes;
};
// Finds a picture by its resolved path; nothing when it is absent, unreadable, empty or
// larger than kMaxEpubImageBytes.
using EpubImageLoader = std::function<std::optional<EpubImage>(const std::string& resolved_path)>;

// The body markup of one chapter made safe. `image_budget` counts the pictures inlined so
// far in the whole book and grows with the ones inlined here. The result is a balanced
// fragment: every element opened is closed, stray end tags are dropped. A spent read budget
// (common/read_budget.h) ends the chapter early, still balanced.
std::string sanitize_epub_chapter_html(std::string_view body, std::string_view chapter_folder,
                                       const EpubImageLoader& load_image, std::size_t& image_budget);

// A light Markdown reading of sanitised chapter HTML: headings, paragraphs, lists, quotes,
// code blocks and table cells, runs of empty lines shrunk to one.
std::string epub_chapter_plain_text(std::string_view html);

// The image type of a file name by its extension; "application/octet-stream" otherwise.
std::string guess_image_mime_from_name(std::string_view name);

namespace epub_text {

// The value of `name="..."` (else `name='...'`) in a start tag, entities decoded. A plain
// substring search: "src" also matches the end of "data-src".
std::optional<std::string> attr_value(std::string_view tag, std::string_view name);
// ASCII letters lowered, byte positions kept.
std::string ascii_lower(std::string_view text);

}  // namespace epub_text

}  // namespace brevonix::media_extended
