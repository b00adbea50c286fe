#include "documents/docx_markdown.h"

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "documents/text_markup.h"
#include "documents/xml_scanners.h"

namespace brevonix::media_extended {

namespace {

using std::string_view;
constexpr auto npos = string_view::npos;

constexpr std::size_t kMaxHeadings = 24;
constexpr std::size_t kHeadingChars = 64;

bool is_tag_end(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '>'; }

// The character after a tag name, or NUL at the end of the text.
char char_at(string_view s, std::size_t pos) { return pos < s.size() ? s[pos] : '\0'; }

// The text runs of a fragment run together and trimmed; tabs, breaks and paragraph ends add
// nothing.
std::string run_text(string_view fragment) {
    std::string out;
    std::size_t pos = 0;
    while ((pos = fragment.find("<w:t", pos)) != npos) {
        if (!is_tag_end(char_at(fragment, pos + 4))) {
            pos += 4;
            continue;
        }
        const std::size_t gt = fragment.find('>', pos);
        if (gt == npos) break;
        const std::size_t close = fragment.find("</w:t>", gt + 1);
        if (close == npos) break;
        out += media_multimodal::decode_xml_entities(fragment.substr(gt + 1, close - gt - 1));
        pos = close + 6;
    }
    return std::string(text::trim(out));
}

// Each element `open` (followed by a tag-end character) up to the next `close`, in order;
// stops at an element without its end.
std::vector<string_view> elements(string_view xml, string_view open, string_view close) {
    std::vector<string_view> out;
    std::size_t pos = 0;
    while ((pos = xml.find(open, pos)) != npos) {
        if (!is_tag_end(char_at(xml, pos + open.size()))) {
            pos += open.size();
            continue;
        }
        const std::size_t end = xml.find(close, pos + open.size());
        if (end == npos) break;
        out.push_back(xml.substr(pos + open.size(), end - pos - open.size()));
        pos = end + close.size();
    }
    return out;
}

std::string table_markdown(string_view table) {
    std::vector<std::vector<std::string>> rows;
    for (string_view row : elements(table, "<w:tr", "</w:tr>")) {
        std::vector<std::string> cells;
        for (string_view cell : elements(row, "<w:tc", "</w:tc>")) {
            std::string escaped;
            for (char c : run_text(cell)) {
                if (c == '|') escaped += '\\';
                escaped += c;
            }
            cells.push_back(std::move(escaped));
        }
        if (!cells.empty()) rows.push_back(std::move(cells));
    }
    if (rows.empty()) return {};
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    auto line = [columns](const std::vector<std::string>& cells) {
        std::string out = "| ";
        for (std::size_t i = 0; i < columns; ++i) {
            if (i > 0) out += " | ";
            if (i < cells.size()) out += cells[i];
        }
        return out + " |";
    };
    std::string out = line(rows.front());
    out += '\n' + line(std::vector<std::string>(columns, "---"));
    for (std::size_t i = 1; i < rows.size(); ++i) out += '\n' + line(rows[i]);
    return out;
}

int heading_level(string_view content) {
    const std::size_t style = content.find("<w:pStyle");
    if (style == npos) return 0;
    const std::size_t gt = content.find('>', style);
    if (gt == npos) return 0;
    const string_view tag = content.substr(style, gt - style + 1);
    std::optional<std::string> value = extract_attr_value(tag, "w:val");
    if (!value) value = extract_attr_value(tag, "val");
    if (!value) return 0;
    const std::string v = text::to_lower(*value);
    auto has = [&v](string_view part) { return v.find(part) != std::string::npos; };
    if (has("heading1") || v == "title" || v == "1") return 1;
    if (has("heading2") || v == "subtitle" || v == "2") return 2;
    if (has("heading3") || v == "3") return 3;
    return 0;
}

// The next occurrence of `needle` at or after `from`, remembered between calls so that a
// long run of look-alike tags does not make the scan search the same stretch again.
class NextFinder {
public:
    NextFinder(string_view text, string_view needle) : text_(text), needle_(needle) {}
    std::size_t at_or_after(std::size_t from) {
        if (!searched_ || (found_ != npos && found_ < from)) {
            found_ = text_.find(needle_, from);
            searched_ = true;
        }
        return found_;
    }

private:
    string_view text_;
    string_view needle_;
    std::size_t found_ = npos;
    bool searched_ = false;
};

}  // namespace

DocxMarkdown extract_docx_structured_markdown(string_view xml) {
    std::size_t start = 0;
    if (const std::size_t body = xml.find("<w:body"); body != npos) {
        if (const std::size_t gt = xml.find('>', body); gt != npos) start = gt + 1;
    }
    std::size_t end = xml.rfind("</w:body>");
    if (end == npos) end = xml.size();
    DocxMarkdown out;
    if (end < start) return out;  // a closing body tag inside the opening one: nothing sound to read
    const string_view body = xml.substr(0, end);

    std::vector<std::string> blocks;
    NextFinder next_paragraph(body, "<w:p");
    NextFinder next_table(body, "<w:tbl");
    std::size_t cursor = start;
    while (true) {
        const std::size_t p = next_paragraph.at_or_after(cursor);
        const std::size_t tbl = next_table.at_or_after(cursor);
        if (p == npos && tbl == npos) break;
        if (tbl != npos && (p == npos || tbl < p)) {
            if (p != npos && !is_tag_end(char_at(body, tbl + 6))) {
                cursor = tbl + 6;
                continue;
            }
            const std::size_t close = body.find("</w:tbl>", tbl);
            if (close == npos) break;
            std::string table = table_markdown(body.substr(tbl, close + 8 - tbl));
            if (!table.empty()) blocks.push_back(std::move(table));
            cursor = close + 8;
            continue;
        }
        const char after = char_at(body, p + 4);
        if (!is_tag_end(after) && after != '/') {
            cursor = p + 4;
            continue;
        }
        const std::size_t close = body.find("</w:p>", p + 4);
        if (close == npos) break;
        const string_view content = body.substr(p + 4, close - p - 4);
        cursor = close + 6;
        std::string paragraph = run_text(content);
        if (paragraph.empty()) continue;
        if (const int level = heading_level(content); level > 0) {
            if (out.headings.size() < kMaxHeadings)
                out.headings.emplace_back(text::take_chars(paragraph, kHeadingChars));
            blocks.push_back(std::string(static_cast<std::size_t>(level), '#') + " " + paragraph);
        } else if (content.find("<w:numPr>") != npos) {
            blocks.push_back("- " + paragraph);
        } else {
            blocks.push_back(std::move(paragraph));
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out.markdown += "\n\n";
        out.markdown += blocks[i];
    }
    return out;
}

}  // namespace brevonix::media_extended
