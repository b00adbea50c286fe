/*
 * Scans markup held in memory with substring searches, so broken or cut-off input yields what was
 * found before the damage instead of an error. The readers look for a name, check the character
 * after it, and then cut the text between the tag's ">" and the matching end tag. Text taken out
 * goes through the shared entity decoder after the tags are gone, and find_tag_inner_text reduces
 * its matches with strip_html_tags_plain. Escaping is the opposite direction and appends to a
 * string the caller owns. No state is kept between calls.
 */
#include "documents/xml_scanners.h"

#include "common/text.h"
#include "documents/text_markup.h"
#include "documents/xml_scan_chars.h"

namespace brevonix::media_extended {

using std::string_view;

// Searches for the name, the equals sign and the opening quote as one string, so an attribute
// written with spaces around "=" is not found. The double-quoted form is tried over the whole tag
// before the single-quoted one.
std::optional<std::string> extract_attr_value(string_view tag, string_view name) {
    for (const char quote : {'"', '\''}) {
        std::string pattern(name);
        pattern += '=';
        pattern += quote;
        const std::size_t at = tag.find(pattern);
        if (at == string_view::npos) continue;
        const std::size_t start = at + pattern.size();
        const std::size_t end = tag.find(quote, start);
        // An opening quote without its partner gives up on this quote style and still lets the
        // other one be tried.
        if (end == string_view::npos) continue;
        return media_multimodal::decode_xml_entities(tag.substr(start, end - start));
    }
    return std::nullopt;
}

std::string extract_all_t_text(string_view xml) {
    std::string out;
    std::size_t pos = 0;
    while ((pos = xml.find("<t", pos)) != string_view::npos) {
        // Rejects longer names such as <tr> or <table>. At the end of the input char_at gives NUL,
        // which is no name end, so a trailing "<t" is skipped as well.
        if (!scan::is_name_end(scan::char_at(xml, pos + 2))) {
            pos += 2;
            continue;
        }
        const std::size_t gt = xml.find('>', pos + 2);
        if (gt == string_view::npos) break;
        // An empty <t/> has no end tag. Without this step the search below would take the "</t>"
        // of a later element and swallow the markup between.
        if (xml[gt - 1] == '/') {
            pos = gt + 1;
            continue;
        }
        const std::size_t close = xml.find("</t>", gt + 1);
        if (close == string_view::npos) break;
        out += media_multimodal::decode_xml_entities(xml.substr(gt + 1, close - gt - 1));
        pos = close + 4;
    }
    return out;
}

std::string strip_html_tags_plain(string_view markup) {
    std::string bare;
    bare.reserve(markup.size());
    bool in_tag = false;
    for (const char c : markup) {
        if (c == '<') {
            in_tag = true;
        } else if (c == '>') {
            in_tag = false;
            bare += ' ';
        } else if (!in_tag) {
            bare += c;
        }
    }
    // Entities are decoded after the tags are dropped, so "&lt;b&gt;" comes out as the text "<b>"
    // and is not removed as a tag.
    const std::string decoded = media_multimodal::decode_xml_entities(bare);
    std::string out;
    std::size_t pos = 0;
    bool pending_space = false;
    while (pos < decoded.size()) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(decoded, pos);
        if (text::is_whitespace(cp)) {
            // A space is owed only once something has been written, and is paid when the next
            // visible character arrives. That trims both ends: " a  b " gives "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(decoded, start, pos - start);
    }
    return out;
}

std::optional<std::string> find_tag_inner_text(string_view text, const std::vector<std::string>& names) {
    // Only ASCII letters are changed, byte for byte, so an offset found in the lowered copy is
    // valid in the original text, from which the result is cut.
    const std::string lowered = [&] {
        std::string s(text);
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return s;
    }();
    for (const std::string& raw_name : names) {
        std::string name = raw_name;
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        const std::string open = "<" + name;
        const std::string close = "</" + name + ">";
        std::size_t pos = 0;
        while ((pos = lowered.find(open, pos)) != string_view::npos) {
            const std::size_t after = pos + open.size();
            if (after >= lowered.size() || !scan::is_name_end(lowered[after])) {
                pos = after;
                continue;
            }
            const std::size_t gt = lowered.find('>', after);
            if (gt == string_view::npos) break;
            if (lowered[gt - 1] == '/') {
                pos = gt + 1;
                continue;
            }
            // No end tag after this start tag means none after any later one either: looking
            // again from each of them would make the scan quadratic.
            const std::size_t end = lowered.find(close, gt + 1);
            if (end == string_view::npos) break;
            std::string words = strip_html_tags_plain(text.substr(gt + 1, end - gt - 1));
            if (!words.empty()) return words;
            // The element held no words, so the search goes on behind its end tag with the same
            // name before the next name is tried.
            pos = end + close.size();
        }
    }
    return std::nullopt;
}

namespace {

// True for a byte that escaping changes or drops: markup characters, C0 controls other than
// tab, line feed and carriage return, and 0xEF (the lead byte of U+FFFE and U+FFFF).
constexpr bool needs_escape(unsigned char u) {
    switch (u) {
        case '&': case '<': case '>': case '"': case '\'': case 0xEF: return true;
        case '\t': case '\n': case '\r': return false;
        default: return u < 0x20;
    }
}

}  // namespace

// Copies unescaped stretches in one go: plain_from marks the first byte not yet written, and each
// special byte flushes the stretch before it. For "a<b" that is "a", then "&lt;", then "b" from
// the final append.
void append_escaped_xml(std::string& out, string_view text) {
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (!needs_escape(u)) continue;
        out.append(text, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (u) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case 0xEF:
                // U+FFFE and U+FFFF are EF BF BE and EF BF BF; any other 0xEF sequence stays.
                if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                    (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                    i += 2;
                    plain_from = i + 1;
                } else {
                    // Puts the 0xEF byte back at the start of the pending stretch, so an ordinary
                    // character beginning with it is copied whole.
                    plain_from = i;
                }
                break;
            default: break;  // a control character XML 1.0 forbids: dropped
        }
    }
    out.append(text, plain_from, text.size() - plain_from);
}

std::string escape_xml_str(string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    append_escaped_xml(out, text);
    return out;
}

}  // namespace brevonix::media_extended
