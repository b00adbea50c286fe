// The text functions of the automatic organiser: the bounded keyword test, the prompt
// boilerplate filter, the display title and the duplicate-free append.
#include <algorithm>
#include <array>

#include "common/text.h"
#include "workflow/auto_organizer.h"

namespace brevonix::automation {

namespace {

constexpr bool kw_is_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool kw_is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

constexpr std::size_t kNegationWindowChars = 18;

constexpr std::array<std::string_view, 8> kNegationSuffixes = {
    "no ", "not ", "without ", "avoid ", "不要", "禁止", "避免", "不含",
};
constexpr std::string_view kNegationAnywhere = "no stock ";

constexpr std::array<std::string_view, 8> kBoilerplateOpenings = {
    "generate a single ", "generate an image ", "create a single ",   "please generate ",
    "render a single ",   "output requirements:", "strictly follow ", "do not include ",
};

// Byte length of the UTF-8 character that starts with `lead` (1 for a stray byte).
constexpr std::size_t kw_lead_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The start of the window of up to 18 characters that ends at `end`. A character is a lead
// byte with its continuation bytes; a run of stray continuation bytes counts at most four
// bytes a character, so the walk back stays short whatever the bytes are.
std::size_t negation_window_start(std::string_view hay, std::size_t end) {
    std::size_t pos = end;
    for (std::size_t n = 0; n < kNegationWindowChars && pos > 0; ++n) {
        std::size_t step = 0;
        do {
            --pos;
            ++step;
        } while (pos > 0 && step < 4 && kw_is_continuation(static_cast<unsigned char>(hay[pos])));
    }
    return pos;
}

bool is_negated(std::string_view hay, std::size_t occurrence) {
    const std::string_view window = hay.substr(0, occurrence).substr(negation_window_start(hay, occurrence));
    for (std::string_view suffix : kNegationSuffixes)
        if (window.ends_with(suffix)) return true;
    return window.find(kNegationAnywhere) != std::string_view::npos;
}

bool begins_with_ascii_folded(std::string_view s, std::string_view lower_prefix) {
    if (s.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

// Lines split at line feeds, a carriage return before a line feed dropped with it.
template <class F>
void for_each_prompt_line(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        if (!f(line) || last) return;
        start = end + 1;
    }
}

std::string_view drop_leading_bytes_of(std::string_view s, std::string_view byte_set) {
    while (!s.empty() && byte_set.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    return s;
}

// Removes the leading marks "*", "-", ">" and "•" in any number and mix.
std::string_view drop_list_marks(std::string_view s) {
    constexpr std::string_view kBullet = "•";
    for (;;) {
        if (!s.empty() && (s.front() == '*' || s.front() == '-' || s.front() == '>'))
            s.remove_prefix(1);
        else if (s.starts_with(kBullet))
            s.remove_prefix(kBullet.size());
        else
            return s;
    }
}

void erase_every_occurrence(std::string& s, std::string_view what) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

}  // namespace

bool contains_keyword_bounded(std::string_view haystack, std::string_view keyword) {
    keyword = text::trim(keyword);
    if (keyword.empty()) return false;
    const auto first = static_cast<unsigned char>(keyword.front());
    const bool ascii = std::all_of(keyword.begin(), keyword.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool bounded = ascii && kw_is_word_byte(first) && first != '_';
    const std::size_t advance = kw_lead_length(first);

    for (std::size_t pos = haystack.find(keyword); pos != std::string_view::npos;
         pos = haystack.find(keyword, pos + advance)) {
        if (bounded) {
            const std::size_t after = pos + keyword.size();
            if (pos > 0 && kw_is_word_byte(static_cast<unsigned char>(haystack[pos - 1]))) continue;
            if (after < haystack.size() && kw_is_word_byte(static_cast<unsigned char>(haystack[after]))) continue;
        }
        if (!is_negated(haystack, pos)) return true;
    }
    return false;
}

std::string strip_prompt_boilerplate(std::string_view input) {
    std::string out;
    for_each_prompt_line(input, [&](std::string_view line) {
        line = text::trim(line);
        if (line.empty()) return true;
        // The openings are ASCII, and no other character lower-cases into the ASCII letters
        // they use, so an ASCII-only case fold of the line's start decides as a full one.
        for (std::string_view opening : kBoilerplateOpenings)
            if (begins_with_ascii_folded(line, opening)) return true;
        if (!out.empty()) out += '\n';
        out.append(line);
        return true;
    });
    if (out.empty()) return std::string(text::trim(input));
    return out;
}

std::optional<std::string> extract_clean_display_title(const std::optional<std::string>& prompt,
                                                       const std::optional<std::string>& fallback) {
    constexpr std::size_t kMaxChars = 42;
    std::optional<std::string> title;
    if (prompt && !text::trim(*prompt).empty()) {
        const std::string filtered = strip_prompt_boilerplate(*prompt);
        for_each_prompt_line(filtered, [&](std::string_view raw) {
            std::string_view line = text::trim(drop_leading_bytes_of(text::trim(raw), "#"));
            line = text::trim(drop_list_marks(line));
            std::string cleaned(line);
            erase_every_occurrence(cleaned, "**");
            erase_every_occurrence(cleaned, "__");
            erase_every_occurrence(cleaned, "`");
            if (cleaned.starts_with("画面比例") || cleaned.starts_with("分辨率") || cleaned.starts_with("尺寸") ||
                begins_with_ascii_folded(cleaned, "aspect ratio"))
                return true;
            const std::string_view kept = text::trim(cleaned);
            if (text::char_count(kept) < 2) return true;
            title = std::string(text::take_chars(kept, kMaxChars));
            return false;
        });
    }
    if (title) return title;
    if (fallback) {
        const std::string_view trimmed = text::trim(*fallback);
        if (!trimmed.empty()) return std::string(text::take_chars(trimmed, kMaxChars));
    }
    return std::nullopt;
}

void push_unique(std::vector<std::string>& list, std::string_view value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

}  // namespace brevonix::automation
