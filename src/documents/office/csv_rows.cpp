/*
 * Turns delimited text into a rectangular grid of cells and writes such a grid back as text. The
 * reader goes through the bytes once with a single quoted flag, gathering a field, then a row,
 * then the rows. Truncation has to be worked out before the final resize, which discards the cells
 * past the column limit.
 */
#include "documents/office/csv_rows.h"

#include <algorithm>

#include "common/text.h"

namespace brevonix::media_extended {

namespace {

bool is_blank_row(const std::vector<std::string>& row) {
    return std::all_of(row.begin(), row.end(), [](const std::string& cell) { return text::trim(cell).empty(); });
}

}  // namespace

SheetRows parse_csv_tsv_rows(std::string_view text, char separator, bool* truncated) {
    // A mark left in place would join the first cell, and a quote after it would no longer open a
    // quoted field.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (text.starts_with(kBom)) text.remove_prefix(kBom.size());

    SheetRows rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    auto end_field = [&] {
        row.push_back(std::move(field));
        field.clear();
    };
    auto end_row = [&] {
        end_field();
        rows.push_back(std::move(row));
        row.clear();
    };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && rows.size() < kMaxSheetRows) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Two quotes inside a quoted field stand for one, so "a""b" reads as a"b.
                if (i + 1 < n && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
                ++i;
                if (i == n) break;
                continue;  // the next character is read outside quotes
            }
            field += c;
            ++i;
            continue;
        }
        // A quote opens a quoted field only at its very start; in 5" it stays as text.
        if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == separator) {
            end_field();
        } else if (c == '\n') {
            end_row();
        } else if (c == '\r') {
            end_row();
            if (i + 1 < n && text[i + 1] == '\n') ++i;
        } else {
            field += c;
        }
        ++i;
    }
    // Catches a last row that has no line break. Text ending in a break adds no extra row, and
    // after a stop at the row limit both are empty here.
    if (!field.empty() || !row.empty()) end_row();
    if (truncated) {
        *truncated = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), [&](char c) {
            return c != separator && c != '"' && !text::is_ascii_whitespace(c);
        });
        for (const auto& r : rows)
            for (std::size_t c = kMaxSheetColumns; c < r.size() && !*truncated; ++c)
                *truncated = !text::trim(r[c]).empty();
    }

    while (!rows.empty() && is_blank_row(rows.back())) rows.pop_back();
    // Measured after the trailing blank rows are gone, so they cannot widen the grid. Rows of 2
    // and 3 cells both end up with 3.
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    width = std::min(width, kMaxSheetColumns);
    for (auto& r : rows) r.resize(width);
    return rows;
}

std::string write_csv_tsv_string(const SheetRows& rows, char separator) {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out += '\n';
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) out += separator;
            const std::string& cell = rows[r][c];
            if (cell.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos) {
                out += cell;
                continue;
            }
            out += '"';
            for (const char ch : cell) {
                if (ch == '"') out += '"';
                out += ch;
            }
            out += '"';
        }
    }
    return out;
}

}  // namespace brevonix::media_extended
