/*
 * Swaps the texts inside slide markup by scanning and copying the string rather than building a
 * tree, so markup it does not touch stays byte for byte the same. replace_slide_text_runs walks
 * the paragraphs, asks keeps_its_text whether to pass one over and otherwise lets append_rebuilt
 * copy it with its new text. Its cursor marks how much input is already in the output.
 * notes_text_lines separately splits plain notes into lines.
 */
#include "documents/office/slide_text_patch.h"

#include <algorithm>

#include "common/text.h"
#include "documents/text_markup.h"
#include "documents/xml_scan_chars.h"
#include "documents/xml_scanners.h"

namespace brevonix::media_extended {

namespace {

using std::string_view;

// Runs are joined without a separator, so "1" and "2" read as "12". The result only serves to
// decide whether a paragraph is replaced.
std::string current_text(string_view paragraph) {
    std::string out;
    std::size_t pos = 0;
    while ((pos = paragraph.find("<a:t", pos)) != string_view::npos) {
        const std::size_t gt = paragraph.find('>', pos);
        if (gt == string_view::npos) break;
        const std::size_t end = paragraph.find("</a:t>", gt + 1);
        if (end == string_view::npos) break;
        out += media_multimodal::decode_xml_entities(paragraph.substr(gt + 1, end - gt - 1));
        pos = end + 6;
    }
    return out;
}

bool keeps_its_text(string_view paragraph) {
    if (paragraph.find("<a:t>") == string_view::npos && paragraph.find("<a:t ") == string_view::npos) return true;
    const std::string current = current_text(paragraph);
    const string_view trimmed = text::trim(current);
    if (trimmed.empty()) return true;
    // Judged by the text alone, not by the element around it: "12" is kept, "2024" is replaced.
    return trimmed.size() <= 3 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The new text goes in as it is, so it must already be escaped. Runs "Hel" and "lo" given "Hi"
// become "Hi" and an empty run.
void append_rebuilt(std::string& out, string_view paragraph, const std::string& escaped) {
    std::size_t pos = 0;
    bool first = true;
    while (true) {
        std::size_t run = paragraph.find("<a:t", pos);
        while (run != string_view::npos && !scan::is_space_or_gt(scan::char_at(paragraph, run + 4))) run = paragraph.find("<a:t", run + 4);
        if (run == string_view::npos) break;
        const std::size_t gt = paragraph.find('>', run + 4);
        if (gt == string_view::npos) break;
        const std::size_t end = paragraph.find("</a:t>", gt + 1);
        if (end == string_view::npos) break;
        // Copies from the end of the previous run through this opening tag, which carries over the
        // properties and breaks between them; only the old text is left out.
        out.append(paragraph.substr(pos, gt + 1 - pos));
        if (first) out += escaped;
        first = false;
        out += "</a:t>";
        pos = end + 6;
    }
    out.append(paragraph.substr(pos));
}

}  // namespace

std::string replace_slide_text_runs(string_view xml, const std::vector<std::string>& texts) {
    if (texts.empty()) return std::string(xml);
    std::string out;
    out.reserve(xml.size() + 256);
    std::size_t cursor = 0;
    std::size_t used = 0;
    while (true) {
        const std::size_t open = xml.find("<a:p", cursor);
        if (open == string_view::npos) break;
        // Longer names such as "<a:pPr" start the same way. Their first four characters are copied
        // and the search goes on behind them.
        if (!scan::is_name_end(scan::char_at(xml, open + 4))) {
            out.append(xml.substr(cursor, open + 4 - cursor));
            cursor = open + 4;
            continue;
        }
        const std::size_t close = xml.find("</a:p>", open);
        if (close == string_view::npos) break;
        const std::size_t end = close + 6;
        const string_view paragraph = xml.substr(open, end - open);
        // Once the texts are used up, the remaining paragraphs keep what they have.
        if (used == texts.size() || keeps_its_text(paragraph)) {
            out.append(xml.substr(cursor, end - cursor));
        } else {
            out.append(xml.substr(cursor, open - cursor));
            append_rebuilt(out, paragraph, escape_xml_str(texts[used]));
            ++used;
        }
        cursor = end;
    }
    // Also copies the rest unchanged when the loop stopped at a paragraph without an end tag.
    out.append(xml.substr(cursor));

    if (used < texts.size()) {
        // Searched in the output, since that is the string being edited. Without a text body the
        // leftover texts are dropped.
        const std::size_t body_end = out.rfind("</p:txBody>");
        if (body_end != string_view::npos) {
            std::string extra;
            for (std::size_t i = used; i < texts.size(); ++i) {
                if (text::trim(texts[i]).empty()) continue;
                extra += "<a:p><a:r><a:t>" + escape_xml_str(texts[i]) + "</a:t></a:r></a:p>";
            }
            out.insert(body_end, extra);
        }
    }
    return out;
}

std::vector<std::string> notes_text_lines(string_view notes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= notes.size()) {
        std::size_t end = notes.find('\n', start);
        if (end == string_view::npos) end = notes.size();
        string_view line = notes.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const string_view trimmed = text::trim(line); !trimmed.empty()) lines.emplace_back(trimmed);
        start = end + 1;
    }
    return lines;
}

}  // namespace brevonix::media_extended
