#include "documents/office/spreadsheet_summary.h"

#include <algorithm>
#include <limits>

#include "common/text.h"
#include "documents/text_markup.h"

namespace brevonix::media_extended {

namespace {

constexpr std::size_t kTextRowsPerSheet = 200;
constexpr std::size_t kPreviewColumns = 12;
constexpr std::size_t kSampleRows = 6;
// The preview facts travel with the asset's list item on every gallery page, so they stay
// small whatever the table holds: sheets listed, characters of one shown cell, and bytes of
// all shown cells together (sheets past that budget keep their name and sizes only).
constexpr std::size_t kPreviewSheets = 64;
constexpr std::size_t kPreviewCellChars = 200;
constexpr std::size_t kPreviewCellBytes = 65'536;

std::uint32_t saturating_u32(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<std::string> first_cells(const std::vector<std::string>& row, std::size_t& budget) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < row.size() && c < kPreviewColumns; ++c) {
        const std::string_view shown = text::take_chars(row[c], kPreviewCellChars);
        budget -= std::min(budget, shown.size());
        cells.emplace_back(shown);
    }
    return cells;
}

}  // namespace

media_multimodal::MultimodalAnalysis summarize_spreadsheet_sheets(
    const std::vector<models::SpreadsheetSheetData>& sheets) {
    // The text is kept only as far as it is stored; its pieces are separated by line feeds, so
    // counting words piece by piece gives the count of the whole.
    std::string summary;
    std::uint64_t words = 0;
    const auto add = [&](std::string_view piece) {
        words += media_multimodal::count_words_bilingual(piece);
        if (summary.size() <= media_multimodal::kMaxExtractedTextBytes)
            summary.append(piece.substr(0, media_multimodal::kMaxExtractedTextBytes + 1));
    };
    std::uint64_t total_rows = 0;
    std::vector<models::PreviewSheetMeta> metas;
    std::size_t cell_budget = kPreviewCellBytes;
    for (const auto& sheet : sheets) {
        total_rows += sheet.rows.size();
        if (metas.size() < kPreviewSheets) {
            models::PreviewSheetMeta meta;
            meta.name = sheet.name;
            meta.row_count = saturating_u32(sheet.rows.size());
            if (!sheet.rows.empty()) {
                meta.col_count = saturating_u32(sheet.rows.front().size());
                if (cell_budget > 0) meta.headers = first_cells(sheet.rows.front(), cell_budget);
                for (std::size_t r = 1; r < sheet.rows.size() && r <= kSampleRows && cell_budget > 0; ++r)
                    meta.sample_rows.push_back(first_cells(sheet.rows[r], cell_budget));
            }
            metas.push_back(std::move(meta));
        }

        add((summary.empty() ? "[Sheet: " : "\n[Sheet: ") + sheet.name + "]");
        for (std::size_t r = 0; r < sheet.rows.size() && r < kTextRowsPerSheet; ++r) {
            std::string line;
            for (const std::string& cell : sheet.rows[r]) {
                if (text::trim(cell).empty()) continue;
                line += line.empty() ? "\n" : " | ";
                line += cell;
            }
            if (!line.empty()) add(line);
        }
    }

    media_multimodal::MultimodalAnalysis out;
    out.page_count = saturating_u32(sheets.size());
    out.word_count = saturating_u32(words);
    if (!text::trim(summary).empty())
        out.extracted_text = media_multimodal::truncate_utf8_bytes(summary, media_multimodal::kMaxExtractedTextBytes);
    out.preview_meta.emplace();
    out.preview_meta->sheets = std::move(metas);
    out.preview_meta->line_count = saturating_u32(total_rows);
    return out;
}

}  // namespace brevonix::media_extended
