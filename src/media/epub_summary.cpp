/*
 * Condenses an e-book into one analysis record. It parses the book with parse_epub_book_bytes,
 * then walks the chapters once to build both the text and the heading list. The cover is recovered
 * by decoding the data URL that the parser made. A container that cannot be opened ends in an
 * empty analysis, and a cover that cannot be decoded affects only the colours and thumbnail.
 */
#include "media/epub_summary.h"

#include <algorithm>
#include <limits>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "documents/text_markup.h"
#include "media/epub_book.h"
#include "media/image_inspect.h"

namespace brevonix::media_extended {

namespace {

constexpr std::size_t kSummaryBytes = 65'536;
constexpr std::size_t kSummaryHeadings = 30;

}  // namespace

media_multimodal::MultimodalAnalysis analyze_epub_bytes(std::string_view bytes) {
    media_multimodal::MultimodalAnalysis analysis;
    EpubBookResponse book;
    try {
        // With this file name the fallback title is "book", which the check below treats as no
        // title.
        book = parse_epub_book_bytes(bytes, "", "book.epub");
    } catch (const AppError&) {
        return analysis;
    }
    if (!text::trim(book.title).empty() && book.title != "book") analysis.title = book.title;
    // Counts too large for 32 bits are clamped rather than wrapped.
    analysis.page_count = static_cast<std::uint32_t>(
        std::min<std::size_t>(book.chapters.size(), std::numeric_limits<std::uint32_t>::max()));
    analysis.word_count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(book.total_words, std::numeric_limits<std::uint32_t>::max()));

    std::string summary = book.author ? book.title + " — " + *book.author + "\n\n" : book.title + "\n\n";
    std::vector<std::string> headings;
    for (const auto& chapter : book.chapters) {
        // The size is tested before appending, so one chapter may overshoot the limit; the
        // truncation below settles the final length.
        if (summary.size() < kSummaryBytes) summary += "## " + chapter.title + "\n" + chapter.plain_text + "\n\n";
        if (headings.size() < kSummaryHeadings) headings.push_back(chapter.title);
    }
    if (const std::string_view trimmed = text::trim(summary); !trimmed.empty())
        analysis.extracted_text = media_multimodal::truncate_utf8_bytes(trimmed, kSummaryBytes);

    if (book.cover_data_url) {
        const std::string_view url = *book.cover_data_url;
        if (const std::size_t at = url.find(";base64,"); at != std::string_view::npos) {
            try {
                // Skips the eight characters of ";base64,".
                const std::string image = encoding::base64_decode(url.substr(at + 8));
                if (auto thumb = media_multimodal::extract_palette_and_webp_from_image_bytes(image)) {
                    analysis.palette = std::move(thumb->palette);
                    analysis.dominant_hex = std::move(thumb->dominant_hex);
                    analysis.thumb_webp = std::move(thumb->thumb_webp);
                }
            } catch (const std::exception&) {
                // A cover that does not decode leaves the colours and thumbnail empty.
            }
        }
    }

    models::AssetPreviewMeta preview;
    if (!headings.empty()) preview.headings = std::move(headings);
    analysis.preview_meta = std::move(preview);
    return analysis;
}

}  // namespace brevonix::media_extended
