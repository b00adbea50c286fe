/*
 * Reads a workbook into rows of cell texts by scanning its XML parts for tags. read_xlsx_sheets
 * loads the shared strings first, because cells refer to them by index, then resolves sheet names
 * to part paths and reads each part through read_worksheet_rows and read_row_cells. One XlsxBudget
 * passes through all sheets, so what an early sheet uses up is missing for later ones. Reaching a
 * limit ends that step early, keeps what was read before it and raises the cut flag.
 */
#include "documents/office/xlsx_sheets.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "common/read_budget.h"
#include "common/text.h"
#include "documents/office/csv_rows.h"
#include "documents/text_markup.h"
#include "documents/xml_scan_chars.h"
#include "documents/xml_scanners.h"

namespace brevonix::media_extended {

namespace {

using std::string_view;

// Text without an ampersand holds no entity and is copied without a decoding pass.
std::string entity_decoded(string_view raw) {
    if (raw.find('&') == string_view::npos) return std::string(raw);
    return media_multimodal::decode_xml_entities(raw);
}

// extract_attr_value without building the pattern: the worksheet scan asks twice per cell.
std::optional<string_view> raw_attr(string_view tag, string_view name) {
    // The whole tag is searched for a double-quoted value before a single-quoted one. The result
    // is a view into the tag with its entities still encoded, so it must not outlive the tag's
    // text.
    for (const char quote : {'"', '\''}) {
        std::size_t at = 0;
        while ((at = tag.find(name, at)) != string_view::npos) {
            // The name must be followed directly by the equals sign and the quote. Asking for "t"
            // in <c r="B2" t="s"> gives s.
            const std::size_t eq = at + name.size();
            if (scan::char_at(tag, eq) == '=' && scan::char_at(tag, eq + 1) == quote) break;
            ++at;
        }
        if (at == string_view::npos) continue;
        const std::size_t start = at + name.size() + 2;
        const std::size_t end = tag.find(quote, start);
        if (end == string_view::npos) continue;
        return tag.substr(start, end - start);
    }
    return std::nullopt;
}

// An unsigned decimal with one optional leading "+", digits only.
template <class T>
std::optional<T> parse_unsigned(string_view s) {
    // std::from_chars does not accept a plus sign, so it is taken off first.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    T value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Also refuses a number too large for T, such as 4294967296 for a 32-bit type.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The 0-based column of a reference such as "AA10"; nothing when it does not start with a
// letter or its letters overflow.
std::optional<std::uint64_t> column_index(string_view reference) {
    std::uint64_t column = 0;
    std::size_t letters = 0;
    for (const char c : reference) {
        char upper = c;
        if (c >= 'a' && c <= 'z') upper = static_cast<char>(c - 32);
        if (upper < 'A' || upper > 'Z') break;
        // Tested before multiplying, so that column * 26 + 26 still fits in 64 bits.
        if (column > (UINT64_MAX - 26) / 26) return std::nullopt;
        // Letters act as digits from 1 to 26: "AA" gives 1 * 26 + 1 = 27, returned as the 0-based
        // column 26.
        column = column * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
        ++letters;
    }
    if (letters == 0) return std::nullopt;
    return column - 1;
}

// A text cut to what one cell may hold, on a character boundary.
std::string cell_sized(std::string&& value, bool& cut) {
    if (value.size() <= kMaxCellBytes) return std::move(value);
    cut = true;
    // Only the length of the shortened text is needed, so the string shrinks in place without a
    // second copy.
    value.resize(text::truncate_utf8_bytes(value, kMaxCellBytes).size());
    return std::move(value);
}

// The cell's type decides where its text comes from: an inline string lies in its own text
// elements, type "s" holds an index into the shared strings, "b" a boolean, and the rest return
// the decoded value as written.
std::string cell_value(string_view tag, string_view content, const std::vector<std::string>& shared) {
    const auto type = raw_attr(tag, "t");
    if (type && *type == "inlineStr") return extract_all_t_text(content);
    std::string raw;
    if (const std::size_t v = content.find("<v"); v != string_view::npos) {
        if (const std::size_t gt = content.find('>', v); gt != string_view::npos) {
            if (const std::size_t end = content.find("</v>", gt + 1); end != string_view::npos)
                raw = entity_decoded(content.substr(gt + 1, end - gt - 1));
        }
    }
    if (type && *type == "b") return text::trim(raw) == "1" ? "TRUE" : "FALSE";
    if (type && *type == "s") {
        const auto index = parse_unsigned<std::uint64_t>(text::trim(raw));
        // An index that is not a number or lies outside the table falls through, and the cell
        // shows the raw value.
        if (index && *index < shared.size()) return shared[*index];
    }
    return raw;
}

// False when the workbook's cell bytes ran out inside the row. Every value taken is charged,
// also one that a later cell of the same column replaces: a row may name one column again and
// again, each time with a long shared string.
bool read_row_cells(string_view content, const std::vector<std::string>& shared, std::vector<std::string>& row,
                    XlsxBudget& budget) {
    std::size_t pos = 0;
    while ((pos = content.find("<c", pos)) != string_view::npos) {
        // Steps over longer tag names that merely begin with the letter c.
        if (!scan::is_name_end(scan::char_at(content, pos + 2))) {
            pos += 2;
            continue;
        }
        const std::size_t gt = content.find('>', pos + 2);
        // Broken markup ends the row but keeps the cells read so far. False is reserved for spent
        // cell bytes, which would stop the whole sheet.
        if (gt == string_view::npos) return true;
        const string_view tag = content.substr(pos, gt - pos + 1);
        string_view cell_content;
        // A self-closed cell has no end tag of its own; searching for one would swallow the cell
        // after it.
        if (content[gt - 1] == '/') {
            pos = gt + 1;
        } else {
            const std::size_t end = content.find("</c>", gt + 1);
            if (end == string_view::npos) return true;
            cell_content = content.substr(gt + 1, end - gt - 1);
            pos = end + 4;
        }
        const auto reference = raw_attr(tag, "r");
        std::optional<std::uint64_t> index;
        if (reference) index = column_index(entity_decoded(*reference));
        // A cell without a usable reference goes right after the last column held so far: behind
        // C1 the row has 3 cells, so it lands in column index 3, which is D.
        const std::uint64_t at = index.value_or(row.size());
        if (at >= kMaxSheetColumns) {
            // Only a value counts: an empty cell past the limit leaves nothing out.
            if (!budget.cut && !cell_value(tag, cell_content, shared).empty()) budget.cut = true;
            continue;
        }
        std::string value = cell_sized(cell_value(tag, cell_content, shared), budget.cut);
        if (value.size() > budget.cell_bytes) {
            // Zeroed, not just left low, so that read_xlsx_sheets skips the parts of all later
            // sheets.
            budget.cell_bytes = 0;
            budget.cut = true;
            return false;
        }
        budget.cell_bytes -= value.size();
        // Columns jumped over become empty strings: A1 followed by D1 leaves B and C blank. A
        // reference to a column already present overwrites it.
        if (!index || at >= row.size()) row.resize(static_cast<std::size_t>(at) + 1);
        row[static_cast<std::size_t>(at)] = std::move(value);
    }
    return true;
}

// Turns a relationship target into an archive entry name: both "/xl/worksheets/sheet1.xml" and
// "worksheets/sheet1.xml" become "xl/worksheets/sheet1.xml".
std::string resolve_target(string_view target) {
    if (target.starts_with('/')) {
        while (target.starts_with('/')) target.remove_prefix(1);
        return std::string(target);
    }
    if (target.starts_with("xl/")) return std::string(target);
    return "xl/" + std::string(target);
}

}  // namespace

// Cells find a string by its position in this list, so the order must be kept; leaving an item out
// would shift the index of those after it.
std::vector<std::string> read_shared_strings(string_view xml, bool* cut) {
    std::vector<std::string> items;
    bool cut_here = false;
    std::size_t pos = 0;
    while ((pos = xml.find("<si", pos)) != string_view::npos) {
        // Tested only once a further item turns up, so a table that ends exactly at the limit is
        // not reported as cut.
        if (items.size() == kMaxSharedStrings || !media_multimodal::read_budget_left()) {
            cut_here = true;
            break;
        }
        if (!scan::is_space_or_gt(scan::char_at(xml, pos + 3))) {
            pos += 3;
            continue;
        }
        const std::size_t gt = xml.find('>', pos + 3);
        if (gt == string_view::npos) break;
        const std::size_t end = xml.find("</si>", gt + 1);
        if (end == string_view::npos) break;
        items.push_back(cell_sized(extract_all_t_text(xml.substr(gt + 1, end - gt - 1)), cut_here));
        pos = end + 5;
    }
    // Raised but never cleared, because the caller's flag may already record an earlier cut.
    if (cut && cut_here) *cut = true;
    return items;
}

// Joins two parts: the relationships map an id to a path, and the workbook lists names and ids in
// sheet order. If the workbook lists no sheets, the archive's numbered worksheet entries are used
// instead.
std::vector<std::pair<std::string, std::string>> parse_workbook_sheet_targets(const XlsxParts& parts, bool* cut) {
    const auto mark_cut = [cut] {
        if (cut) *cut = true;
    };
    std::map<std::string, std::string> relationships;
    const std::string rels = parts.read("xl/_rels/workbook.xml.rels");
    for (std::size_t pos = 0; (pos = rels.find("<Relationship", pos)) != string_view::npos;) {
        const std::size_t gt = rels.find('>', pos);
        if (gt == string_view::npos) break;
        const string_view tag = string_view(rels).substr(pos, gt - pos + 1);
        const auto id = extract_attr_value(tag, "Id");
        const auto target = extract_attr_value(tag, "Target");
        if (id && target) relationships[*id] = resolve_target(*target);
        pos = gt + 1;
    }

    std::vector<std::pair<std::string, std::string>> sheets;
    const std::string workbook = parts.read("xl/workbook.xml");
    for (std::size_t pos = 0; (pos = workbook.find("<sheet", pos)) != string_view::npos;) {
        // Requiring white space keeps out the enclosing "<sheets>" and other longer names.
        if (!scan::is_xml_space(scan::char_at(workbook, pos + 6))) {
            pos += 6;
            continue;
        }
        if (sheets.size() == kMaxWorkbookSheets) {
            mark_cut();
            break;
        }
        const std::size_t gt = workbook.find('>', pos);
        if (gt == string_view::npos) break;
        const string_view tag = string_view(workbook).substr(pos, gt - pos + 1);
        // The 1-based position supplies what the tag lacks: a third sheet without a name is
        // "Sheet3", and without a known relationship it is read from xl/worksheets/sheet3.xml.
        const std::size_t k = sheets.size() + 1;
        std::string name = extract_attr_value(tag, "name").value_or(fmt::format("Sheet{}", k));
        if (name.size() > kMaxSheetNameBytes) {
            name.resize(text::truncate_utf8_bytes(name, kMaxSheetNameBytes).size());
            mark_cut();
        }
        auto id = extract_attr_value(tag, "r:id");
        if (!id) id = extract_attr_value(tag, "id");
        std::string path = fmt::format("xl/worksheets/sheet{}.xml", k);
        if (id) {
            if (const auto it = relationships.find(*id); it != relationships.end()) path = it->second;
        }
        sheets.emplace_back(std::move(name), std::move(path));
        pos = gt + 1;
    }
    if (!sheets.empty()) return sheets;

    constexpr string_view kPrefix = "xl/worksheets/sheet";
    std::vector<std::pair<std::uint32_t, std::string>> numbered;
    for (std::string& name : parts.entry_names()) {
        if (!name.starts_with(kPrefix) || !name.ends_with(".xml") || name.size() <= kPrefix.size() + 4) continue;
        const auto n = parse_unsigned<std::uint32_t>(
            string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - 4));
        if (n) numbered.emplace_back(*n, std::move(name));
    }
    // Ordered by number, as sorting by name would put sheet10 before sheet2. Entries with equal
    // numbers, such as sheet1 and sheet01, keep their archive order.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (numbered.size() > kMaxWorkbookSheets) {
        numbered.resize(kMaxWorkbookSheets);
        mark_cut();
    }
    for (auto& [n, path] : numbered) sheets.emplace_back(fmt::format("Sheet{}", n), std::move(path));
    return sheets;
}

// Rows without any value are left out, so a position in the result is not the sheet's row number:
// if only rows 1 and 5 are filled, they come back as 0 and 1.
std::vector<std::vector<std::string>> read_worksheet_rows(string_view xml, const std::vector<std::string>& shared,
                                                          XlsxBudget& budget) {
    std::vector<std::vector<std::string>> rows;
    std::size_t width = 0;
    std::size_t pos = 0;
    while ((pos = xml.find("<row", pos)) != string_view::npos) {
        if (!media_multimodal::read_budget_left()) {
            budget.cut = true;
            break;
        }
        if (!scan::is_name_end(scan::char_at(xml, pos + 4))) {
            pos += 4;
            continue;
        }
        const std::size_t gt = xml.find('>', pos + 4);
        if (gt == string_view::npos) break;
        // A self-closed row holds no cells, and looking for its end tag would run into the next
        // row.
        if (xml[gt - 1] == '/') {
            pos = gt + 1;
            continue;
        }
        const std::size_t end = xml.find("</row>", gt + 1);
        if (end == string_view::npos) break;
        std::vector<std::string> row;
        // The row during which the bytes ran out is dropped whole; the rows before it stay.
        if (!read_row_cells(xml.substr(gt + 1, end - gt - 1), shared, row, budget)) break;
        // Has to move on before the blank-row test, whose continue would otherwise find the same
        // row forever.
        pos = end + 6;
        if (std::none_of(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); })) continue;
        // The padded grid is what the caller holds, so the cell count is rows times the
        // widest row so far.
        const std::size_t new_width = std::max(width, row.size());
        // With 10 rows of width 4, a new row of 50 cells is charged as 11 * 50 = 550 cells, not
        // 90, because padding widens the earlier rows too.
        if (rows.size() == kMaxSheetRows || (rows.size() + 1) * std::uint64_t{new_width} > budget.cells) {
            budget.cut = true;
            break;
        }
        width = new_width;
        rows.push_back(std::move(row));
    }
    // Cannot wrap below zero: each accepted row passed the check above with exactly this product.
    budget.cells -= rows.size() * std::uint64_t{width};
    for (auto& row : rows) row.resize(width);
    return rows;
}

std::vector<models::SpreadsheetSheetData> read_xlsx_sheets(const XlsxParts& parts, bool* cut) {
    XlsxBudget budget;
    const std::vector<std::string> shared = read_shared_strings(parts.read("xl/sharedStrings.xml"), &budget.cut);
    std::vector<models::SpreadsheetSheetData> out;
    for (auto& [name, path] : parse_workbook_sheet_targets(parts, &budget.cut)) {
        models::SpreadsheetSheetData sheet;
        sheet.name = std::move(name);
        // A spent budget still lists the sheet, but its part is not read at all.
        if (budget.cells > 0 && budget.cell_bytes > 0 && media_multimodal::read_budget_left()) {
            const std::string xml = parts.read(path);
            // A worksheet part is never empty text; an empty read is one that failed (missing,
            // damaged, too large to inflate), so the workbook holds more than is returned.
            if (xml.empty()) budget.cut = true;
            sheet.rows = read_worksheet_rows(xml, shared, budget);
        } else {
            budget.cut = true;
        }
        out.push_back(std::move(sheet));
    }
    // Guarantees the caller at least one sheet, even when neither the workbook nor the archive
    // names any.
    if (out.empty()) out.push_back({"Sheet1", {}});
    // Unlike the helpers, which only raise the flag, this sets it either way, so a caller need not
    // initialise it.
    if (cut) *cut = budget.cut;
    return out;
}

}  // namespace brevonix::media_extended
