/*
 * Reads Word and PowerPoint packages by searching their XML as plain text, without building a
 * document tree. Both entry points open the zip, pull paragraphs out of its parts, derive counts,
 * a title, search text and preview facts from them, and offer a few pictures for the thumbnail.
 * The Word path reads one main part, while the PowerPoint path first sorts the entries by name
 * into slides, notes and pictures and then walks the slides in number order under a shared read
 * budget. A package that does not open gives an empty result.
 */
#include "media/office_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "common/ascii_search.h"
#include "common/read_budget.h"
#include "common/text.h"
#include "documents/docx_markdown.h"
#include "documents/text_markup.h"
#include "media/image_inspect.h"
#include "media/zip_package.h"

namespace brevonix::media_multimodal {

namespace {

using std::string_view;
constexpr auto npos = string_view::npos;

// Pictures are read with the same bound as the embedded-picture listing.
constexpr std::uint64_t kMaxOfficePictureBytes = std::uint64_t{50} << 20;
// Used only when the file gives neither a page count nor page breaks.
constexpr float kWordsPerDocxPage = 350.0f;
constexpr std::size_t kMaxFallbackHeadings = 12;
constexpr std::size_t kMaxPptxMediaCandidates = 3;
// A deck's slide facts are kept in its sidecar and travel with its list item, while a small
// package can inflate to slides of hundreds of megabytes of text: the facts keep at most
// this many slides, bullets per slide and characters per title, bullet and notes, and past
// the budget of bullet and notes bytes a slide keeps its number and title only. The search
// text has its own bound; the word count still counts every slide read.
constexpr std::size_t kMaxPreviewSlides = 300;
constexpr std::size_t kMaxSlideBullets = 30;
constexpr std::size_t kMaxSlideTitleChars = 120;
constexpr std::size_t kMaxSlideBulletChars = 300;
constexpr std::size_t kMaxSlideNotesChars = 2'000;
constexpr std::size_t kMaxSlideFactsBytes = 262'144;

// The slash is left out on purpose: "<w:t/>" holds no text, and taking it as an opening tag would
// run on to the closing tag of a later run.
bool is_run_tag_end(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '>'; }

// The character after the tag name tells "<w:p>" and "<w:p " from "<w:pPr>". Here a slash is
// allowed: an empty "<w:p/>" then simply runs into the following paragraph, whose text is still
// gathered once.
bool is_tag_end(char c) { return is_run_tag_end(c) || c == '/'; }

std::string join(const std::vector<std::string>& parts, string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

bool is_blank(string_view s) { return text::trim(s).empty(); }

// Clamps to the largest 32-bit value, so a huge count does not wrap round to a small one.
std::uint32_t office_saturating_u32(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Matches do not overlap. The needle must not be empty: the position would then never move on and
// the loop would not end.
std::size_t count_occurrences(string_view hay, string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = hay.find(needle, pos)) != npos; pos += needle.size()) ++n;
    return n;
}

// A 32-bit decimal with one optional leading "+".
std::optional<std::uint32_t> parse_u32(string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || !is_ascii_digit(s.front())) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Refuses trailing text such as "12a" and, through the error code, a value above 4294967295.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The first candidate that reads and decodes as a picture gives the colours and thumbnail.
void take_thumbnail(ZipPackage& package, const std::vector<std::size_t>& candidates, MultimodalAnalysis& out) {
    // The caller's order decides. A picture that cannot be read, is empty or does not decode is
    // passed over, and if none works the result is left as it was.
    for (std::size_t index : candidates) {
        const auto bytes = package.read(index, kMaxOfficePictureBytes);
        if (!bytes || bytes->empty()) continue;
        auto picture = extract_palette_and_webp_from_image_bytes(*bytes);
        if (!picture) continue;
        out.palette = std::move(picture->palette);
        out.dominant_hex = std::move(picture->dominant_hex);
        out.thumb_webp = std::move(picture->thumb_webp);
        return;
    }
}

std::uint32_t docx_page_count(ZipPackage& package, string_view document, std::uint32_t words) {
    // Three sources in turn: the page count stored in the package, then the page breaks in the
    // text, then an estimate from the words.
    if (const auto app = package.read_text("docProps/app.xml")) {
        const std::size_t open = app->find("<Pages>");
        if (open != npos) {
            const std::size_t close = app->find("</Pages>", open + 7);
            if (close != npos) {
                // The 7 is the length of "<Pages>". A stored 0 or an unreadable number does not
                // end the search but falls through to the breaks.
                const auto pages = parse_u32(text::trim(string_view(*app).substr(open + 7, close - open - 7)));
                if (pages && *pages > 0) return *pages;
            }
        }
    }
    const std::uint64_t breaks =
        count_occurrences(document, "w:type=\"page\"") + count_occurrences(document, "lastRenderedPageBreak");
    // Breaks stand between pages, so 3 of them mean 4 pages.
    if (breaks > 0) return office_saturating_u32(breaks + 1);
    // 350 words give 1 page and 351 give 2; a text without words gives 0, which the next line
    // raises to 1.
    const float pages = std::ceil(static_cast<float>(words) / kWordsPerDocxPage);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(pages));
}

// The number comes from the file name, the index is the entry's place in the package; the two need
// not follow the same order.
struct Slide {
    std::uint32_t number = 0;
    std::size_t index = 0;
};

// Decks often carry their slide number as a paragraph of its own. One to three digits are taken as
// such, so "12" is left out of the bullets while a year like "2024" stays.
bool is_slide_number_field(string_view paragraph) {
    return paragraph.size() <= 3 && std::all_of(paragraph.begin(), paragraph.end(), is_ascii_digit);
}

std::string first_chars(string_view text, std::size_t chars) { return std::string(text::take_chars(text, chars)); }

}  // namespace

std::vector<std::string> extract_ooxml_paragraphs(string_view xml, string_view paragraph_tag, string_view run_tag) {
    const std::string p_open = "<" + std::string(paragraph_tag);
    const std::string p_close = "</" + std::string(paragraph_tag) + ">";
    const std::string t_open = "<" + std::string(run_tag);
    const std::string t_close = "</" + std::string(run_tag) + ">";
    std::vector<std::string> paragraphs;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = xml.find(p_open, pos);
        while (open != npos && !(open + p_open.size() < xml.size() && is_tag_end(xml[open + p_open.size()])))
            open = xml.find(p_open, open + p_open.size());
        // No further opening tag, or below an opening without its closing tag, ends the scan; the
        // paragraphs found so far are kept.
        if (open == npos) break;
        const std::size_t body_start = open + p_open.size();
        const std::size_t close = xml.find(p_close, body_start);
        if (close == npos) break;
        const string_view body = xml.substr(body_start, close - body_start);

        std::string paragraph;
        std::size_t at = 0;
        while (true) {
            std::size_t run = body.find(t_open, at);
            while (run != npos && !(run + t_open.size() < body.size() && is_run_tag_end(body[run + t_open.size()])))
                run = body.find(t_open, run + t_open.size());
            if (run == npos) break;
            // The tag may carry attributes such as xml:space, so the text starts after the next
            // ">" and not right after the name.
            const std::size_t gt = body.find('>', run + t_open.size());
            if (gt == npos) break;
            const std::size_t end = body.find(t_close, gt + 1);
            if (end == npos) break;
            // Runs are joined without a space because one word may be split over several: "Hel"
            // and "lo" must give "Hello". Entities are decoded only after the cut, so an escaped
            // "&lt;" in the text is not mistaken for a tag.
            paragraph += decode_xml_entities(body.substr(gt + 1, end - gt - 1));
            at = end + t_close.size();
        }
        // Blank paragraphs are dropped, so callers can rely on each entry having visible text and
        // take the first one as a title.
        if (const string_view trimmed = text::trim(paragraph); !trimmed.empty()) paragraphs.emplace_back(trimmed);
        pos = close + p_close.size();
    }
    return paragraphs;
}

std::optional<std::uint32_t> parse_slide_number(string_view name, string_view prefix) {
    // The size test keeps the length below from wrapping under zero if prefix and ".xml" were to
    // overlap in a short name.
    if (!name.starts_with(prefix) || !name.ends_with(".xml") || name.size() < prefix.size() + 4) return std::nullopt;
    // For "ppt/slides/slide12.xml" the prefix takes 16 of 22 characters and ".xml" 4, which leaves
    // "12". Anything but digits there, or a number beyond 32 bits, is no slide.
    const string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

MultimodalAnalysis parse_docx_bytes(string_view bytes) {
    MultimodalAnalysis out;
    auto package = ZipPackage::open(bytes);
    if (!package) return out;
    const auto document = package->read_text("word/document.xml");
    if (!document || document->empty()) return out;

    const media_extended::DocxMarkdown markdown = media_extended::extract_docx_structured_markdown(*document);
    const std::vector<std::string> paragraphs = extract_ooxml_paragraphs(*document, "w:p", "w:t");
    // The structured text is preferred; the plain paragraphs take its place when it comes out
    // blank.
    const std::string body = is_blank(markdown.markdown) ? join(paragraphs, "\n") : markdown.markdown;

    // Counted on the whole body, before the text is cut for storage, and set before the page
    // count, which may need it for its estimate.
    out.word_count = count_words_bilingual(body);
    out.page_count = docx_page_count(*package, *document, *out.word_count);
    // A first paragraph of a single character, such as a lone initial, is not used as a title.
    if (!paragraphs.empty() && text::char_count(paragraphs.front()) > 1)
        out.title = std::string(text::take_chars(paragraphs.front(), kMaxTitleChars));

    // Only the package's own preview picture is considered for a document, in this order of names;
    // pictures placed in the text are not tried.
    std::vector<std::size_t> thumbnails;
    for (const char* name : {"docProps/thumbnail.jpeg", "docProps/thumbnail.jpg", "docProps/thumbnail.png"})
        if (const auto index = package->locate(name)) thumbnails.push_back(*index);
    take_thumbnail(*package, thumbnails, out);

    if (!is_blank(body)) out.extracted_text = truncate_utf8_bytes(body, kMaxExtractedTextBytes);

    std::vector<std::string> headings = markdown.headings;
    if (headings.empty()) {
        // Without real headings the first short paragraphs stand in: 2 to 48 characters each, 12
        // at the most, in document order.
        for (const std::string& paragraph : paragraphs) {
            if (headings.size() >= kMaxFallbackHeadings) break;
            const std::size_t chars = text::char_count(paragraph);
            if (chars >= 2 && chars <= 48) headings.push_back(paragraph);
        }
    }
    if (!headings.empty()) {
        out.preview_meta.emplace();
        out.preview_meta->headings = std::move(headings);
    }
    return out;
}

MultimodalAnalysis parse_pptx_bytes(string_view bytes) {
    MultimodalAnalysis out;
    auto package = ZipPackage::open(bytes);
    if (!package) return out;

    std::vector<Slide> slides;
    std::map<std::uint32_t, std::size_t> notes;
    std::optional<std::size_t> package_thumbnail;
    std::vector<std::pair<std::string, std::size_t>> media;
    for (std::size_t i = 0; i < package->entry_count(); ++i) {
        const std::string name = package->entry(i).name;
        // The folder order inside a package is not the slide order, so this pass only sorts
        // entries by name; nothing is read until the whole list is known.
        if (const auto n = parse_slide_number(name, "ppt/slides/slide")) {
            slides.push_back({*n, i});
        } else if (const auto m = parse_slide_number(name, "ppt/notesSlides/notesSlide")) {
            // Notes are matched to a slide by equal file number. If a number occurs twice, the
            // later entry replaces the earlier.
            notes[*m] = i;
        } else if (equals_ascii_ci(name, "docProps/thumbnail.jpg") || equals_ascii_ci(name, "docProps/thumbnail.png") ||
                   equals_ascii_ci(name, "docProps/thumbnail.jpeg")) {
            package_thumbnail = i;
        } else if (name.starts_with("ppt/media/")) {
            const std::string lower = ascii_lowered(name);
            if (lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg") ||
                lower.ends_with(".webp"))
                media.emplace_back(name, i);
        }
    }
    // Sorted as numbers, so slide 2 comes before slide 10; by name it would be the other way
    // round.
    std::stable_sort(slides.begin(), slides.end(), [](const Slide& a, const Slide& b) { return a.number < b.number; });
    // Pictures are sorted by name as text, where "image10.png" comes before "image2.png". This
    // fixes which three are tried for the thumbnail, whatever the entry order.
    std::stable_sort(media.begin(), media.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<models::PreviewSlideMeta> metas;
    // The search text is built only as far as it is kept; the blocks are separated by blank
    // lines, so counting words block by block gives the count of the whole.
    std::string joined;
    // Summed in 64 bits and clamped to 32 only at the end, so a very large deck cannot wrap the
    // count.
    std::uint64_t words = 0;
    std::size_t facts_left = kMaxSlideFactsBytes;
    std::optional<std::string> deck_title;
    for (const Slide& slide : slides) {
        // Past the read budget the slides not reached count in the page count only.
        if (!read_budget_left()) break;
        std::optional<std::string> read = package->read_text(slide.index);
        // A slide the budget refused is not reached either: it is not listed as an empty one.
        if (!read && read_budget_spent()) break;
        // A slide that fails for another reason than the budget goes on with empty text and is
        // listed as "Slide N" without bullets.
        const std::string xml = std::move(read).value_or(std::string());
        std::vector<std::string> paragraphs = extract_ooxml_paragraphs(xml, "a:p", "a:t");
        const std::string title = paragraphs.empty() ? fmt::format("Slide {}", slide.number) : paragraphs.front();
        if (!deck_title) deck_title = first_chars(title, kMaxTitleChars);
        std::vector<std::string> bullets;
        // Starts at 1 because the first paragraph is the title. That one was copied above, so the
        // others can be moved out without harm.
        for (std::size_t i = 1; i < paragraphs.size(); ++i)
            if (!is_slide_number_field(paragraphs[i])) bullets.push_back(std::move(paragraphs[i]));
        std::optional<std::string> slide_notes;
        if (const auto it = notes.find(slide.number); it != notes.end()) {
            if (const auto notes_xml = package->read_text(it->second)) {
                const std::string lines = join(extract_ooxml_paragraphs(*notes_xml, "a:p", "a:t"), "\n");
                if (const string_view trimmed = text::trim(lines); !trimmed.empty()) slide_notes = std::string(trimmed);
            }
        }

        // A slide becomes, for example, "[Slide 3] Goals", then one line per bullet, then "[Notes]
        // " and the notes. The labels are part of the counted words and of the search text.
        std::string block = fmt::format("[Slide {}] {}", slide.number, title);
        for (const std::string& bullet : bullets) block += "\n" + bullet;
        if (slide_notes) block += "\n[Notes] " + *slide_notes;
        words += count_words_bilingual(block);
        // The text may pass the limit by about one block; the exact cut is made once, after the
        // loop. Taking one byte more than the limit from an oversized block means that a character
        // split here lies beyond the limit and goes with that cut.
        if (joined.size() <= kMaxExtractedTextBytes) {
            if (!joined.empty()) joined += "\n\n";
            joined.append(block, 0, std::min(block.size(), kMaxExtractedTextBytes + 1));
        }

        // Continues instead of stopping, because the slides after this one still add to the word
        // count and the search text.
        if (metas.size() == kMaxPreviewSlides) continue;
        models::PreviewSlideMeta meta;
        meta.index = slide.number;
        meta.title = first_chars(title, kMaxSlideTitleChars);
        for (std::size_t i = 0; i < bullets.size() && i < kMaxSlideBullets && facts_left > 0; ++i) {
            meta.bullets.push_back(first_chars(bullets[i], kMaxSlideBulletChars));
            // The last bullet may be larger than what is left, so the subtraction is capped: with
            // 100 bytes left, a bullet of 250 is kept whole and the rest becomes 0, where a plain
            // subtraction would wrap to a huge budget.
            facts_left -= std::min(facts_left, meta.bullets.back().size());
        }
        // Notes are served after the bullets and so get only what these left over.
        if (slide_notes && facts_left > 0) {
            meta.notes = first_chars(*slide_notes, kMaxSlideNotesChars);
            facts_left -= std::min(facts_left, meta.notes->size());
        }
        metas.push_back(std::move(meta));
    }

    if (!slides.empty()) {
        out.page_count = office_saturating_u32(slides.size());
        // The budget may end the walk before its first slide is read: no title then.
        const string_view title = deck_title ? text::trim(*deck_title) : string_view();
        // "Slide " marks the title made up for a slide without text, which says nothing about the
        // deck. A typed title that starts the same way is left out too.
        if (!title.empty() && !title.starts_with("Slide ")) out.title = std::string(title);
        out.preview_meta.emplace();
        out.preview_meta->slides = std::move(metas);
    }
    // A slide that was read adds at least its label, so this is blank only when no slide was read;
    // word count and text then stay absent.
    if (!is_blank(joined)) {
        out.word_count = office_saturating_u32(words);
        out.extracted_text = truncate_utf8_bytes(joined, kMaxExtractedTextBytes);
    }

    // The package's own thumbnail comes first, then up to three slide pictures; the first one that
    // decodes is used.
    std::vector<std::size_t> candidates;
    if (package_thumbnail) candidates.push_back(*package_thumbnail);
    for (std::size_t i = 0; i < media.size() && i < kMaxPptxMediaCandidates; ++i) candidates.push_back(media[i].second);
    take_thumbnail(*package, candidates, out);
    return out;
}

}  // namespace brevonix::media_multimodal
