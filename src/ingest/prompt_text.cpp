#include "ingest/prompt_text.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace brevonix::vault {

namespace {

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

// Each pass runs once over the result of the one before, so "\\#" keeps one backslash.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kFragments{{
    {"\\ text\\", "\n"},
    {"text\\", ""},
    {"\\#", "#"},
    {"\\*", "*"},
    {"\\-", "-"},
    {"\\_", "_"},
    {"\\|", "|"},
    {"\\.", "."},
    {"\\[", "["},
    {"\\]", "]"},
    {"\\(", "("},
    {"\\)", ")"},
    {"\\~", "~"},
    {"\\>", ">"},
}};

}  // namespace

std::string clean_prompt_text(std::string_view raw) {
    const std::string unix_lines = replace_all(raw, "\r\n", "\n");

    std::string joined;
    joined.reserve(unix_lines.size());
    bool first = true;
    std::string_view rest = unix_lines;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);

        line = text::trim_end(line);
        if (line == "text" || line == "text\\") continue;
        if (!line.empty() && line.back() == '\\') line = text::trim_end(line.substr(0, line.size() - 1));
        if (!first) joined.push_back('\n');
        joined.append(line);
        first = false;
    }

    std::string s = std::move(joined);
    for (const auto& [from, to] : kFragments) s = replace_all(s, from, to);

    std::string squeezed;
    squeezed.reserve(s.size());
    int run = 0;
    for (char c : s) {
        if (c == '\n') {
            if (++run > 2) continue;
        } else {
            run = 0;
        }
        squeezed.push_back(c);
    }
    return std::string(text::trim(squeezed));
}

}  // namespace brevonix::vault
