/*
 * Scans text and markup directly, without building a document tree. Lookups take the first match
 * and return nothing when the expected quote or closing tag is absent. The title lookup passes its
 * content through the entity decoder, which tries named entities before numeric references. The
 * word counter walks code points, while the colour census works on bytes and brings codes to one
 * spelling before it counts and ranks them. No state is kept between calls.
 */
#include "documents/text_markup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>

#include "common/ascii_search.h"
#include "common/text.h"

namespace brevonix::media_multimodal {

namespace {

// The ranges are the unified ideographs, their Extension A, hiragana with katakana, and the Hangul
// syllables. Ideographs above U+FFFF lie outside them and take the ordinary letter test in the
// counter.
bool is_cjk_word(char32_t cp) {
    return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x3040 && cp <= 0x30FF) ||
           (cp >= 0xAC00 && cp <= 0xD7AF);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Digits of a numeric character reference: one optional "+", then at least one digit of the
// base, the value within 32 bits.
std::optional<std::uint32_t> parse_reference_number(std::string_view digits, int base) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole string must be used: "12a" in base 10 stops at "a" and is refused, as is a value
    // too large for 32 bits.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<std::string_view> named_entity(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNames = {{
        {"lt", "<"},
        {"gt", ">"},
        {"amp", "&"},
        {"quot", "\""},
        {"apos", "'"},
        {"nbsp", " "},
    }};
    for (const auto& [key, value] : kNames)
        if (key == name) return value;
    return std::nullopt;
}

// Takes the text between "&" and ";": "#65" and "#x41" both give U+0041. The length test ensures
// that a character follows "#", so reading front() after the removal is valid.
std::optional<char32_t> numeric_reference(std::string_view name) {
    if (name.size() < 2 || name.front() != '#') return std::nullopt;
    name.remove_prefix(1);
    std::optional<std::uint32_t> value;
    if (name.front() == 'x' || name.front() == 'X') {
        value = parse_reference_number(name.substr(1), 16);
    } else {
        value = parse_reference_number(name, 10);
    }
    // Surrogates and values above U+10FFFF are no Unicode scalar values and have no valid UTF-8
    // form.
    if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(*value);
}

}  // namespace

std::uint32_t count_words_bilingual(std::string_view text) {
    std::uint64_t total = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = text::next_code_point(text, pos);
        if (is_cjk_word(cp)) {
            ++total;
            // Closes any open run, so "ab", an ideograph and "cd" written together count as 3
            // words.
            in_word = false;
        } else if (text::is_alphanumeric(cp)) {
            if (!in_word) ++total;
            in_word = true;
        } else {
            in_word = false;
        }
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::string truncate_utf8_bytes(std::string_view text, std::size_t max_bytes) {
    return std::string(text::truncate_utf8_bytes(text, max_bytes));
}

std::optional<std::string> extract_xml_attr(std::string_view tag, std::string_view name) {
    // The "=" belongs to the search text, so an attribute with a space before "=" is not found;
    // white space after it is skipped below.
    const std::string needle = text::to_lower(name) + "=";
    std::size_t pos = find_ascii_ci(tag, needle);
    if (pos == std::string_view::npos) return std::nullopt;
    pos += needle.size();
    const std::string_view rest = text::trim_start(tag.substr(pos));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return std::nullopt;
    // Searches for the same quote that opened the value, so the other kind may appear inside. An
    // empty value gives an empty string, not nothing.
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text::trim(rest.substr(1, close - 1)));
}

std::optional<std::string> extract_tag_inner_text(std::string_view text) {
    const std::size_t open = find_ascii_ci(text, "<title");
    if (open == std::string_view::npos) return std::nullopt;
    // Skips to the end of the start tag, so attributes on the title element do not enter the
    // result.
    const std::size_t gt = text.find('>', open);
    if (gt == std::string_view::npos) return std::nullopt;
    const std::size_t start = gt + 1;
    const std::size_t end = find_ascii_ci(text, "</title>", start);
    if (end == std::string_view::npos) return std::nullopt;
    // Decoding comes before trimming, so a title holding only "&#32;" becomes a space and then
    // counts as blank.
    const std::string decoded = decode_xml_entities(text.substr(start, end - start));
    const std::string_view trimmed = text::trim(decoded);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string decode_xml_entities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    // References are short; a ";" further away than this belongs to something else.
    constexpr std::size_t kMaxReferenceSpan = 12;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        pos = amp + 1;
        const std::size_t semi = text.find(';', pos);
        // The distance includes the "&", so a name may have up to 11 characters.
        if (semi == std::string_view::npos || semi - amp > kMaxReferenceSpan) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(pos, semi - pos);
        if (const auto named = named_entity(name)) {
            out.append(*named);
            pos = semi + 1;
        } else if (const auto cp = numeric_reference(name)) {
            text::append_utf8(out, *cp);
            pos = semi + 1;
        } else {
            // Only the "&" is written and pos stays just behind it. In "& &lt;" the first "&"
            // pairs with the only ";" and fails, yet the real reference after it is still decoded.
            // Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;".
            out += '&';
        }
    }
    return out;
}

// Each input character is handled once, so the "&" of an inserted entity is not escaped again.
// Text that already holds entities is escaped further: "&lt;" becomes "&amp;lt;".
std::string escape_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

HexColors extract_svg_hex_colors(std::string_view text) {
    constexpr std::size_t kMaxRun = 8;
    constexpr std::size_t kPaletteSize = 6;
    std::map<std::string, std::uint64_t> counts;
    std::size_t pos = 0;
    while ((pos = text.find('#', pos)) != std::string_view::npos) {
        const std::size_t start = pos + 1;
        std::size_t run = 0;
        while (run < kMaxRun && start + run < text.size() && is_hex_digit(text[start + run])) ++run;
        const std::size_t after = start + run;
        // A letter or digit right after the run rejects it: "#abcdefgh" has six hex digits
        // followed by "g" and is no colour.
        const bool boundary = after >= text.size() || !is_ascii_alnum(text[after]);
        // Runs of 4 or 8 digits, the forms with alpha, are not counted.
        if (boundary && (run == 3 || run == 6)) {
            std::string code = "#";
            for (std::size_t i = 0; i < run; ++i) {
                const char c = ascii_lower(text[start + i]);
                code += c;
                // Doubles each digit of the short form, so "#F0A" becomes "#ff00aa" and shares one
                // count with the long spelling.
                if (run == 3) code += c;
            }
            ++counts[code];
        }
        pos = run == 0 ? start : after;
    }

    std::vector<std::pair<std::string, std::uint64_t>> ranked(counts.begin(), counts.end());
    // The map is ordered by code, so a stable sort by count keeps equal counts in code order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    HexColors out;
    for (std::size_t i = 0; i < ranked.size() && i < kPaletteSize; ++i) out.palette.push_back(ranked[i].first);
    // Matching works because the codes are already lower case with six digits.
    static constexpr std::array<std::string_view, 4> kNeutral = {"#000000", "#ffffff", "#111111", "#0f0f0f"};
    // Searches only the palette, in rank order: with #000000 counted 9 times and #3366cc 4 times,
    // #3366cc is dominant. A colour ranked seventh is not considered.
    for (const std::string& code : out.palette) {
        if (std::find(kNeutral.begin(), kNeutral.end(), code) == kNeutral.end()) {
            out.dominant_hex = code;
            break;
        }
    }
    // With only neutral colours the most frequent one is used; without any codes the dominant
    // colour stays unset.
    if (!out.dominant_hex && !out.palette.empty()) out.dominant_hex = out.palette.front();
    return out;
}

}  // namespace brevonix::media_multimodal
