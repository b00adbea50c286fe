/*
 * Finds the page count and text of a PDF by scanning its raw bytes, without parsing the object
 * structure. Page objects are counted over the whole input, and "/Count" entries are consulted
 * only when that finds none. Then each "(" met in the string window starts a candidate that is
 * unescaped, checked for readable UTF-8 and kept in file order. The first string kept becomes the
 * title, and all of them joined by newlines give the word count and the extracted text.
 */
#include "media/pdf_reader.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/ascii_search.h"
#include "common/text.h"
#include "documents/text_markup.h"

namespace brevonix::media_multimodal {

namespace {

using std::string_view;

constexpr std::size_t kCountWindow = 262'144;
constexpr std::size_t kStringWindow = 524'288;
// Tested before each string is read, so the last one accepted may carry the total past it.
constexpr std::size_t kTextBudget = 65'536;
constexpr std::size_t kMaxStringBytes = 4'096;
constexpr std::uint32_t kMaxPlausibleCount = 50'000;

bool is_pdf_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// "/Type /Page" objects, white space between the names optional, "/Pages" not counted.
std::uint32_t count_page_objects(string_view bytes) {
    std::uint32_t count = 0;
    std::size_t pos = 0;
    while ((pos = bytes.find("/Type", pos)) != string_view::npos) {
        pos += 5;
        std::size_t at = pos;
        while (at < bytes.size() && is_pdf_space(bytes[at])) ++at;
        if (bytes.substr(at, 5) != "/Page") continue;
        at += 5;
        // A letter here means a longer name: "/Type /Pages" is passed over, while "/Type/Page>>"
        // and "/Type /Page /Parent" count.
        if (at < bytes.size() && is_ascii_alpha(bytes[at])) continue;
        if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
    }
    return count;
}

// The largest plausible "/Count n" near the start of the file; 0 when there is none.
std::uint32_t largest_count_entry(string_view bytes) {
    // Decoding lossily copes with a window that ends inside a character. `view` points into
    // `head`, which has to live as long as the loop.
    const std::string head = text::from_utf8_lossy(bytes.substr(0, kCountWindow));
    const string_view view(head);
    std::uint32_t best = 0;
    std::size_t pos = 0;
    while ((pos = view.find("/Count", pos)) != string_view::npos) {
        pos += 6;
        const string_view rest = text::trim_start(view.substr(pos));
        std::size_t digits = 0;
        while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, value);
        // In a page tree the root's count covers its subtrees, hence the largest: entries 3, 12
        // and 9 give 12. A number too big for 32 bits fails in from_chars and is skipped, not
        // wrapped.
        if (digits > 0 && ec == std::errc() && value < kMaxPlausibleCount && value > best) best = value;
    }
    return best;
}

// One literal string starting after its "(" at `pos`; `pos` ends after the last byte used.
std::string collect_string(string_view window, std::size_t& pos) {
    std::string out;
    int depth = 1;
    // Balanced inner parentheses belong to the string: "(a (b) c)" gives "a (b) c". When the size
    // cap stops the loop, `pos` is still inside the string and the caller scans on from there. An
    // unclosed string yields what the window holds.
    while (pos < window.size() && out.size() <= kMaxStringBytes) {
        const char c = window[pos++];
        if (c == '\\') {
            if (pos >= window.size()) {
                out += c;
                break;
            }
            const char escaped = window[pos++];
            switch (escaped) {
                case '(':
                case ')':
                case '\\': out += escaped; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                default: break;  // dropped together with the backslash
            }
        } else if (c == '(') {
            ++depth;
            out += c;
        } else if (c == ')') {
            if (depth == 1) break;
            --depth;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Readable text rather than glyph codes, dates or producer names.
bool looks_like_pdf_text(string_view text) {
    std::size_t chars = 0;
    std::size_t wordish = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = text::next_code_point(text, pos);
        ++chars;
        const bool allowed = cp == U'\t' || cp == U'\n' || (cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F));
        // One control character other than tab or newline, a carriage return included, rejects the
        // whole string.
        if (!allowed) return false;
        if (text::is_alphanumeric(cp) || cp >= 0x4E00) ++wordish;
    }
    // At least half the characters must be wordish: "a-b-" passes with 2 of 4, "a---" fails with 1
    // of 4.
    if (chars < 2 || wordish * 2 < chars) return false;
    if (text.size() > 3 && text.starts_with("D:20")) return false;
    if (text.size() > 5 && text.starts_with("Adobe ")) return false;
    return true;
}

}  // namespace

MultimodalAnalysis parse_pdf_bytes(string_view bytes) {
    MultimodalAnalysis out;
    if (bytes.size() <= 7 || !bytes.starts_with("%PDF-")) return out;

    std::uint32_t pages = count_page_objects(bytes);
    if (pages == 0) pages = largest_count_entry(bytes);
    // Page objects packed in compressed streams are invisible to both scans, so a PDF with no
    // count found is reported as one page.
    out.page_count = pages == 0 ? 1 : pages;

    const string_view window = bytes.substr(0, kStringWindow);
    std::vector<std::string> accepted;
    std::size_t total = 0;
    std::size_t pos = 0;
    while (pos < window.size() && total < kTextBudget) {
        if (window[pos++] != '(') continue;
        const std::string raw = collect_string(window, pos);
        if (!text::is_valid_utf8(raw)) continue;
        const string_view trimmed = text::trim(raw);
        if (!looks_like_pdf_text(trimmed)) continue;
        // The extra byte stands for the newline that joins the strings below.
        total += trimmed.size() + 1;
        accepted.emplace_back(trimmed);
    }
    if (accepted.empty()) return out;

    std::string joined;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += accepted[i];
    }
    out.title = std::string(text::take_chars(accepted.front(), kMaxTitleChars));
    out.word_count = count_words_bilingual(joined);
    out.extracted_text = truncate_utf8_bytes(joined, kMaxExtractedTextBytes);
    return out;
}

}  // namespace brevonix::media_multimodal
