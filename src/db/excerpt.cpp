/*
 * Builds the excerpt in one pass, code point by code point, and stops at the limit, leaving the
 * rest of a long text undecoded.
 */
#include "db/excerpt.h"

#include "common/text.h"

namespace brevonix::db {

namespace {
// Counted in code points, not bytes: the UTF-8 result can be longer than 200 bytes.
constexpr std::size_t kExcerptChars = 200;
}

std::optional<std::string> clean_excerpt(const std::optional<std::string>& input) {
    if (!input) return std::nullopt;
    const std::string& s = *input;
    std::string out;
    std::size_t chars = 0;
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < s.size() && chars < kExcerptChars) {
        const char32_t cp = text::next_code_point(s, pos);
        if (text::is_whitespace(cp)) {
            // The blank is only noted here and written before the next visible character; with
            // nothing written yet, none is noted: "  a \n b" gives "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out.push_back(' ');
            pending_space = false;
            if (++chars == kExcerptChars) break;
        }
        text::append_utf8(out, cp);
        ++chars;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace brevonix::db
