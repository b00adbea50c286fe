#pragma once
// UTF-8 text helpers. Character classes and case mapping come from ICU, never from
// hand-made tables; decoding and boundary work is plain UTF-8 arithmetic.
#include <cstddef>
#include <string>
#include <string_view>

namespace brevonix::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. An ill-formed sequence
// yields U+FFFD and advances past its maximal valid prefix (at least one byte).
char32_t next_code_point(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view s);
// Replaces every ill-formed sequence with U+FFFD, one per maximal valid prefix.
std::string from_utf8_lossy(std::string_view bytes);

// Why a path whose name is not UTF-8 is refused, naming it as best it can be shown: the
// studio stores and shows names as UTF-8, so such a file is refused by every road that takes
// paths (the file dialog, imports), never taken under a changed name or left out silently.
std::string not_utf8_name_message(std::string_view path);

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view truncate_utf8_bytes(std::string_view s, std::size_t max_bytes);
// The first `max_chars` characters.
std::string_view take_chars(std::string_view s, std::size_t max_chars);
std::size_t char_count(std::string_view s);

// Full, locale-independent lower-casing (one character may become several).
std::string to_lower(std::string_view s);

// "&", "<", ">", the double quote and (unless `apostrophe` is false) the apostrophe as
// character references, for text set into HTML (element content or a quoted attribute).
std::string escape_html(std::string_view s, bool apostrophe = true);
std::string to_upper(std::string_view s);

bool is_whitespace(char32_t cp);    // Unicode White_Space
bool is_alphabetic(char32_t cp);    // Unicode Alphabetic
bool is_numeric(char32_t cp);       // general categories Nd, Nl, No
bool is_alphanumeric(char32_t cp);

// Trimming of Unicode white space at either or both ends.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// ASCII-only white-space check, for protocol text.
bool is_ascii_whitespace(char c);

}  // namespace brevonix::text
