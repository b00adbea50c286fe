#include "common/text.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace brevonix::text {

namespace {
// Length of the sequence a lead byte announces, and the allowed range of its second byte.
struct Lead {
    int length;
    unsigned char lo;
    unsigned char hi;
};

Lead classify_lead(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Decodes one code point; `ok` is false for an ill-formed sequence, which then spans its
// maximal valid prefix (at least one byte), as the usual lossy decoders count it.
char32_t decode_one(std::string_view s, std::size_t& pos, bool& ok) {
    auto b0 = static_cast<unsigned char>(s[pos]);
    Lead lead = classify_lead(b0);
    ok = false;
    if (lead.length == 1) {
        ++pos;
        ok = true;
        return b0;
    }
    if (lead.length == 0) {
        ++pos;
        return kReplacementChar;
    }
    char32_t cp = b0 & (0xFF >> (lead.length + 1));
    std::size_t i = pos + 1;
    for (int k = 1; k < lead.length; ++k, ++i) {
        if (i >= s.size()) {
            pos = i;
            return kReplacementChar;
        }
        auto b = static_cast<unsigned char>(s[i]);
        unsigned char lo = k == 1 ? lead.lo : 0x80;
        unsigned char hi = k == 1 ? lead.hi : 0xBF;
        if (b < lo || b > hi) {
            pos = i;  // the offending byte starts the next sequence
            return kReplacementChar;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    ok = true;
    return cp;
}
}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& pos) {
    bool ok = false;
    return decode_one(s, pos, ok);
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view s) {
    std::size_t pos = 0;
    bool ok = true;
    while (pos < s.size() && ok) decode_one(s, pos, ok);
    return ok;
}

std::string from_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t start = pos;
        bool ok = false;
        decode_one(bytes, pos, ok);
        if (ok) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

std::string_view truncate_utf8_bytes(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    std::size_t end = max_bytes;
    // Step back over continuation bytes to the start of the character that straddles the cut.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string_view take_chars(std::string_view s, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < max_chars && pos < s.size(); ++n) next_code_point(s, pos);
    return s.substr(0, pos);
}

std::size_t char_count(std::string_view s) {
    std::size_t pos = 0, n = 0;
    while (pos < s.size()) {
        next_code_point(s, pos);
        ++n;
    }
    return n;
}

std::string to_lower(std::string_view s) {
    bool ascii = true;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string out;
    if (ascii) {
        out.reserve(s.size());
        for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
    return out;
}

std::string escape_html(std::string_view s, bool apostrophe) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'':
                if (apostrophe)
                    out += "&#39;";
                else
                    out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

std::string to_upper(std::string_view s) {
    std::string out;
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.reserve(s.size());
        for (char c : s) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toUpper(icu::Locale::getRoot());
    u.toUTF8String(out);
    return out;
}

bool is_whitespace(char32_t cp) {
    // The ASCII white space of Unicode is tab to carriage return and the space; answered here,
    // as trimming asks for nearly every character it sees.
    if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t cp) {
    auto cat = u_charType(static_cast<UChar32>(cp));
    return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

std::string_view trim_start(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t next = pos;
        char32_t cp = next_code_point(s, next);
        if (!is_whitespace(cp)) break;
        pos = next;
    }
    return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        char32_t cp = next_code_point(s, pos);
        if (pos != end || !is_whitespace(cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_ascii_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string not_utf8_name_message(std::string_view path) {
    return "the name of \"" + from_utf8_lossy(path) +
           "\" is not valid UTF-8 text, so the studio cannot use it; rename it and choose it again";
}

}  // namespace brevonix::text
