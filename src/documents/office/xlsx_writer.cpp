/*
 * Turns sheets of cell texts into the XML parts of a workbook, held in memory as pairs of entry
 * name and text. xlsx_package_parts settles the sheet names first, then builds the content types,
 * the workbook and its relationships, and last has append_rows fill one worksheet after another.
 * The sheet's position, counted from 1, ties these parts together, so the same number must appear
 * in the part name, the sheetId and the rId. is_plain_number decides whether a cell becomes a bare
 * number or an escaped inline string.
 */
#include "documents/office/xlsx_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "common/text.h"
#include "documents/xml_scanners.h"

namespace brevonix::media_extended {

namespace {

using std::string_view;

constexpr string_view kXmlDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr string_view kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::size_t kMaxSheetNameChars = 31;

bool is_forbidden_in_name(char32_t cp) {
    return cp == '*' || cp == '/' || cp == ':' || cp == '?' || cp == '[' || cp == ']' || cp == '\\';
}

// Counts code points rather than bytes and copies each kept character's original bytes, so a
// multi-byte character is never split. Forbidden characters do not use up the limit: "a/b" gives
// "ab" and counts as two.
std::string cleaned_name(string_view name) {
    std::string out;
    std::size_t chars = 0;
    std::size_t pos = 0;
    while (pos < name.size() && chars < kMaxSheetNameChars) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(name, pos);
        if (is_forbidden_in_name(cp)) continue;
        out.append(name, start, pos - start);
        ++chars;
    }
    return out;
}

// The buffer holds the 20 digits of the largest 64-bit value, so the error code of to_chars needs
// no check.
void append_number(std::string& out, std::size_t n) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, result.ptr);
}

// Empty cells are left out, and the explicit reference on each written cell keeps the others in
// place: the row "a", "", "b" in first position gives A1 and C1. A row with nothing but empty
// cells still gets its row element.
void append_rows(std::string& out, const std::vector<std::vector<std::string>>& rows) {
    std::size_t widest = 0;
    std::size_t estimate = 0;  // the cell texts and some 40 bytes of markup around each
    for (const auto& cells : rows) {
        widest = std::max(widest, cells.size());
        for (const std::string& cell : cells) estimate += cell.empty() ? 0 : cell.size() + 40;
        estimate += 24;
    }
    // Only a hint that spares repeated reallocation; escaping may make the text longer than
    // estimated.
    out.reserve(out.size() + estimate);
    // The letters are worked out once per column instead of once per cell.
    std::vector<std::string> letters(widest);
    for (std::size_t i = 0; i < widest; ++i) letters[i] = column_letters(i);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t row_number = r + 1;
        out += "<row r=\"";
        append_number(out, row_number);
        out += "\">";
        const auto& cells = rows[r];
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string& cell = cells[i];
            if (cell.empty()) continue;
            out += "<c r=\"";
            out += letters[i];
            append_number(out, row_number);
            // The number goes out unescaped, which holds because is_plain_number admits only
            // digits, signs, a point and an exponent letter.
            if (is_plain_number(cell)) {
                out += "\"><v>";
                out += cell;
                out += "</v></c>";
            } else {
                // Without xml:space a reader may drop white space at the ends of the text.
                out += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
                append_escaped_xml(out, cell);
                out += "</t></is></c>";
            }
        }
        out += "</row>";
    }
}

}  // namespace

// Builds the letters from the last to the first. The minus one is there because this numbering has
// no zero digit: 701 gives Z, then 701 / 26 - 1 = 25 gives another Z; 702 gives A, then 26, which
// gives A and leaves 0 for a third A.
std::string column_letters(std::size_t index) {
    std::string letters;
    while (true) {
        letters.insert(letters.begin(), static_cast<char>('A' + index % 26));
        if (index < 26) break;
        index = index / 26 - 1;
    }
    return letters;
}

bool is_plain_number(string_view cell) {
    if (cell.empty() || text::trim(cell).size() != cell.size()) return false;
    if (cell == "0") return true;
    // A text such as 007 would lose its zeros as a number. The test looks at the first character
    // alone, so 0.5 is written as text too.
    if (cell.front() == '0') return false;
    // Sign, digits with an optional point, optional exponent: the whole text, nothing else.
    std::size_t i = 0;
    if (cell[i] == '+' || cell[i] == '-') ++i;
    // Counts the digits on both sides of the point together, so "5." and ".5" pass while "-" and
    // "." do not.
    std::size_t digits = 0;
    while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') ++i, ++digits;
    if (i < cell.size() && cell[i] == '.') {
        ++i;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < cell.size() && (cell[i] == 'e' || cell[i] == 'E')) {
        ++i;
        if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    if (i != cell.size()) return false;
    // Out of range is an overflow (1e400, written as text) or an underflow to zero (a number).
    const string_view unsigned_part = cell.front() == '+' ? cell.substr(1) : cell;
    double value = 0;
    // from_chars does not accept a leading plus, hence the shortened view. When the value is out
    // of range, the sign of the exponent tells the two cases apart: 1e-400 stays a number, while
    // 1e400 or an integer of 400 digits becomes text.
    const auto [end, ec] = std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), value);
    if (ec == std::errc::result_out_of_range) return cell.find("e-") != string_view::npos || cell.find("E-") != string_view::npos;
    return ec == std::errc() && std::isfinite(value);
}

std::vector<std::string> written_sheet_names(const std::vector<models::SpreadsheetSheetData>& sheets) {
    std::vector<std::string> names;
    std::set<std::string> taken;  // lower-cased: spreadsheet programs compare names without case
    for (std::size_t n = 1; n <= sheets.size(); ++n) {
        std::string name = cleaned_name(sheets[n - 1].name);
        // The substitute name still goes through the duplicate check below: after a first sheet
        // called "Sheet2", a blank second one becomes "Sheet2 (2)".
        if (text::trim(name).empty()) name = fmt::format("Sheet{}", n);
        std::string unique = name;
        // Each try starts again from the cleaned name, so suffixes do not pile up: "A", "a", "A"
        // become "A", "a (2)", "A (3)".
        for (std::size_t k = 2; taken.contains(text::to_lower(unique)); ++k) {
            const std::string suffix = fmt::format(" ({})", k);
            // The name gives way to the suffix: " (2)" takes four characters and leaves 27 for the
            // name.
            unique = std::string(text::take_chars(name, kMaxSheetNameChars - suffix.size())) + suffix;
        }
        taken.insert(text::to_lower(unique));
        names.push_back(std::move(unique));
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> xlsx_package_parts(
    const std::vector<models::SpreadsheetSheetData>& given) {
    std::vector<models::SpreadsheetSheetData> fallback;
    // A workbook needs at least one sheet, so empty input is written as a single blank Sheet1.
    if (given.empty()) fallback.push_back({"Sheet1", {{std::string()}}});
    const auto& sheets = given.empty() ? fallback : given;
    const std::vector<std::string> names = written_sheet_names(sheets);

    std::string overrides;
    std::string sheet_list;
    std::string relationships;
    for (std::size_t n = 1; n <= sheets.size(); ++n) {
        overrides += fmt::format(
            "<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
            n);
        // Names may still hold characters such as & or a quote, which cleaned_name lets through,
        // so they are escaped for the attribute.
        sheet_list += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", escape_xml_str(names[n - 1]),
                                  n, n);
        relationships += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/worksheet\" Target=\"worksheets/sheet{}.xml\"/>",
                                     n, kRelNs, n);
    }

    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back(
        "[Content_Types].xml",
        fmt::format("{}\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
                    "  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                    "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
                    "  <Override PartName=\"/xl/workbook.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>\n"
                    "  {}\n</Types>",
                    kXmlDecl, overrides));
    parts.emplace_back("_rels/.rels", fmt::format("{}\n<Relationships xmlns=\"{}\">\n"
                                                  "  <Relationship Id=\"rId1\" Type=\"{}/officeDocument\" "
                                                  "Target=\"xl/workbook.xml\"/>\n</Relationships>",
                                                  kXmlDecl, kPkgRelNs, kRelNs));
    parts.emplace_back("xl/workbook.xml",
                       fmt::format("{}\n<workbook xmlns=\"{}\" xmlns:r=\"{}\">\n  <sheets>{}</sheets>\n</workbook>",
                                   kXmlDecl, kMainNs, kRelNs, sheet_list));
    parts.emplace_back("xl/_rels/workbook.xml.rels",
                       fmt::format("{}\n<Relationships xmlns=\"{}\">\n  {}\n</Relationships>", kXmlDecl, kPkgRelNs,
                                   relationships));
    // Must run over the same numbers as the loop above, since the overrides and relationships
    // already point to these entry names.
    for (std::size_t n = 1; n <= sheets.size(); ++n) {
        std::string xml = fmt::format("{}\n<worksheet xmlns=\"{}\">\n  <sheetData>", kXmlDecl, kMainNs);
        append_rows(xml, sheets[n - 1].rows);
        xml += "</sheetData>\n</worksheet>";
        parts.emplace_back(fmt::format("xl/worksheets/sheet{}.xml", n), std::move(xml));
    }
    return parts;
}

}  // namespace brevonix::media_extended
