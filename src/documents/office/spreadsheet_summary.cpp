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

std::uint32_t saturating_u32(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::vector<std::string> first_cells(const std::vector<std::string>& row) {
    return {row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(row.size(), kPreviewColumns))};
}

}  // namespace

media_multimodal::MultimodalAnalysis summarize_spreadsheet_sheets(
    const std::vector<models::SpreadsheetSheetData>& sheets) {
    std::string summary;
    std::uint64_t total_rows = 0;
    std::vector<models::PreviewSheetMeta> metas;
    for (const auto& sheet : sheets) {
        total_rows += sheet.rows.size();
        models::PreviewSheetMeta meta;
        meta.name = sheet.name;
        meta.row_count = saturating_u32(sheet.rows.size());
        if (!sheet.rows.empty()) {
            meta.col_count = saturating_u32(sheet.rows.front().size());
            meta.headers = first_cells(sheet.rows.front());
            for (std::size_t r = 1; r < sheet.rows.size() && r <= kSampleRows; ++r)
                meta.sample_rows.push_back(first_cells(sheet.rows[r]));
        }
        metas.push_back(std::move(meta));

        if (!summary.empty()) summary += '\n';
        summary += "[Sheet: " + sheet.name + "]";
        for (std::size_t r = 0; r < sheet.rows.size() && r < kTextRowsPerSheet; ++r) {
            std::string line;
            for (const std::string& cell : sheet.rows[r]) {
                if (text::trim(cell).empty()) continue;
                if (!line.empty()) line += " | ";
                line += cell;
            }
            if (!line.empty()) summary += '\n' + line;
        }
    }

    media_multimodal::MultimodalAnalysis out;
    out.page_count = saturating_u32(sheets.size());
    out.word_count = media_multimodal::count_words_bilingual(summary);
    if (!text::trim(summary).empty())
        out.extracted_text = media_multimodal::truncate_utf8_bytes(summary, media_multimodal::kMaxExtractedTextBytes);
    out.preview_meta.emplace();
    out.preview_meta->sheets = std::move(metas);
    out.preview_meta->line_count = saturating_u32(total_rows);
    return out;
}

}  // namespace brevonix::media_extended
