#pragma once
// Small text and XML functions shared by the document readers: a word count that counts
// every CJK character as a word, byte-budget cuts, tag attribute and title lookups, entity
// decoding and escaping, and a census of hexadecimal colour codes. Pure functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevonix::media_multimodal {

// What every reader keeps at most: searchable text in bytes, a title in characters.
inline constexpr std::size_t kMaxExtractedTextBytes = 65'536;
inline constexpr std::size_t kMaxTitleChars = 60;

// Each CJK ideograph, kana or Hangul syllable is one word; every other run of letters and
// digits is one word. Saturates at the largest 32-bit count.
std::uint32_t count_words_bilingual(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not end inside a character.
std::string truncate_utf8_bytes(std::string_view text, std::size_t max_bytes);

// The value of `name="..."` (or single quotes) in the text of a start tag, trimmed, entities
// left as written. The name is matched without regard to ASCII case and without respect for
// attribute boundaries: "width" also matches inside "stroke-width".
std::optional<std::string> extract_xml_attr(std::string_view tag, std::string_view name);

// The entity-decoded, trimmed content of the first title element; nothing when blank.
std::optional<std::string> extract_tag_inner_text(std::string_view text);

// One pass over the five XML entities, "&nbsp;" and numeric character references; anything
// else, including a reference to no Unicode scalar value, is kept as written.
std::string decode_xml_entities(std::string_view text);

// Escapes & < > " ' for element content.
std::string escape_xml_text(std::string_view text);

struct HexColors {
    std::optional<std::string> dominant_hex;
    std::vector<std::string> palette;  // at most 6 codes "#rrggbb", most frequent first
};
// Counts the "#rgb" and "#rrggbb" codes in any text. The dominant colour passes over black,
// white and the two near-blacks of dark themes when another colour is in the palette.
HexColors extract_svg_hex_colors(std::string_view text);

}  // namespace brevonix::media_multimodal
