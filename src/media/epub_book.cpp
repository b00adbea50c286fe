/*
 * Turns the bytes of an e-book into one EpubBookResponse. The container entry leads to the package
 * document, whose manifest and spine give the cover, the navigation sources and the reading order.
 * Entry lookups go through EpubPackage, which matches paths without regard to ASCII case.
 * parse_epub_book_bytes must fill the manifest before it resolves the cover or the spine, and the
 * title map before the chapter loop. That loop works against two byte budgets, one for text read
 * and one for output kept, and the first chapter that does not fit the output budget ends it.
 */
#include "media/epub_book.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/read_budget.h"
#include "common/text.h"
#include "documents/epub_sanitise.h"
#include "documents/xml_scanners.h"
#include "documents/text_markup.h"
#include "media/image_inspect.h"
#include "media/zip_package.h"

namespace brevonix::media_extended {

namespace {

using epub_text::ascii_lower;
using epub_text::attr_value;
using media_extended::find_tag_inner_text;

// These three cut an entry rather than refuse it: read_text returns the first bytes up to the
// limit. A manifest item that starts beyond the first 2 MiB of the package document is therefore
// not seen.
constexpr std::uint64_t kContainerBytes = 262'144;
constexpr std::uint64_t kPackageBytes = 2'097'152;
constexpr std::uint64_t kTocBytes = 524'288;

// Tells "<rootfile " from "<rootfiles>": the character after the nine of "<rootfile" must end the
// tag name.
bool is_rootfile_boundary(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// The base for resolving links found in `path`: "OEBPS/text/a.xhtml" gives "OEBPS/text", and a
// name without a slash gives the empty string.
std::string folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Compares whole words and respects case, so "nav" is found in "scripted nav" but not in
// "navigation". An empty `word` matches nothing.
bool has_word(std::string_view words, std::string_view word) {
    std::size_t pos = 0;
    while (pos < words.size()) {
        while (pos < words.size() && text::is_ascii_whitespace(words[pos])) ++pos;
        std::size_t end = pos;
        while (end < words.size() && !text::is_ascii_whitespace(words[end])) ++end;
        if (end > pos && words.substr(pos, end - pos) == word) return true;
        pos = end;
    }
    return false;
}

// Each start tag of `open` (searched in the lowered copy) from "<" through its first ">";
// stops at a start tag without ">".
template <class Visit>
void each_start_tag(const std::string& text, const std::string& lower, std::string_view open, Visit&& visit) {
    // Offsets found in `lower` are used to cut `text`, so both must have the same length. The
    // visitor gets the original spelling, which ids and paths need.
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = lower.find(open, pos);
        if (hit == std::string::npos) return;
        const std::size_t gt = lower.find('>', hit);
        if (gt == std::string::npos) return;
        visit(std::string_view(text).substr(hit, gt + 1 - hit));
        pos = gt + 1;
    }
}

// `href` is already resolved against the package document's folder, so it can be passed to
// EpubPackage as it stands.
struct ManifestItem {
    std::string href;
    std::string media_type;
};

// Index over the openable entries of the archive. names_ keeps their stored spelling in archive
// order, while by_path_ maps the normalised, lowered path to the entry's index.
class EpubPackage {
public:
    // Opening sets no limits of its own; size limits are applied by read_text and read_bounded. A
    // ZipFormatError from here is turned into an AppError by parse_epub_book_bytes.
    explicit EpubPackage(std::string_view bytes)
        : zip_(media_multimodal::ZipPackage::open_or_throw(
              bytes, media_multimodal::ZipLimits{std::numeric_limits<std::size_t>::max(),
                                                 std::numeric_limits<std::uint64_t>::max(),
                                                 std::numeric_limits<std::uint64_t>::max()})) {
        for (std::size_t i = 0; i < zip_.entry_count(); ++i) {
            if (!zip_.openable(i)) continue;
            std::string name = zip_.entry(i).name;
            // When two entries differ only in case, the later one takes the key, though both stay
            // in names_.
            by_path_[ascii_lower(normalize_epub_rel_path("", name))] = i;
            names_.push_back(std::move(name));
        }
    }

    const std::vector<std::string>& names() const { return names_; }

    // Normalises and lowers the path as the constructor does; the two must stay alike or lookups
    // miss.
    std::optional<std::size_t> find(std::string_view path) const {
        const auto it = by_path_.find(ascii_lower(normalize_epub_rel_path("", path)));
        if (it == by_path_.end()) return std::nullopt;
        return it->second;
    }

    // At most `limit` bytes of the entry as text; nothing when it is missing or unreadable.
    std::optional<std::string> read_text(std::string_view path, std::uint64_t limit) {
        const auto index = find(path);
        if (!index) return std::nullopt;
        try {
            // Broken UTF-8, including a character cut by the limit, is replaced instead of failing
            // the read.
            return text::from_utf8_lossy(zip_.read_prefix(*index, limit));
        } catch (const media_multimodal::ZipFormatError&) {
            return std::nullopt;
        }
    }

    // The whole entry when its recorded and its actual size are both 1 to `limit` bytes.
    std::optional<std::pair<std::string, std::string>> read_bounded(std::string_view path, std::uint64_t limit) {
        const auto index = find(path);
        if (!index) return std::nullopt;
        const auto info = zip_.entry(*index);
        // The recorded size is checked first, so an entry that admits to being too large is not
        // unpacked at all.
        if (!info.size_known || info.size == 0 || info.size > limit) return std::nullopt;
        try {
            // One byte more than allowed is requested, so an entry longer than its recorded size
            // shows itself. With a limit of 100, getting 101 bytes means too long, while 100 is
            // accepted.
            std::string bytes = zip_.read_prefix(*index, limit + 1);
            if (bytes.empty() || bytes.size() > limit) return std::nullopt;
            // Gives back the name stored in the archive, not the spelling that was asked for.
            return std::make_pair(info.name, std::move(bytes));
        } catch (const media_multimodal::ZipFormatError&) {
            return std::nullopt;
        }
    }

private:
    media_multimodal::ZipPackage zip_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> by_path_;
};

// Looks for the first rootfile with a full-path, then for the first entry ending in ".opf". The
// path from the container is not checked for existence; if it is wrong, the later read yields an
// empty package document.
std::optional<std::string> package_path_of(EpubPackage& package) {
    if (const auto container = package.read_text("META-INF/container.xml", kContainerBytes)) {
        const std::string lower = ascii_lower(*container);
        std::size_t pos = 0;
        while (true) {
            const std::size_t hit = lower.find("<rootfile", pos);
            if (hit == std::string::npos) break;
            const std::size_t after = hit + 9;
            // "<rootfiles" also starts with the searched text, so the search moves on past it
            // instead of taking the wrapper for the entry.
            if (after >= lower.size() || !is_rootfile_boundary(lower[after])) {
                pos = after;
                continue;
            }
            const std::size_t gt = lower.find('>', hit);
            if (gt != std::string::npos) {
                // The attribute is cut from the original text, not from the lowered copy, to keep
                // the path's case.
                if (auto full = attr_value(std::string_view(*container).substr(hit, gt + 1 - hit), "full-path"))
                    return normalize_epub_rel_path("", *full);
            }
            // Only the first real rootfile tag counts; when it has no usable full-path, the search
            // by name below takes over.
            break;
        }
    }
    for (const auto& name : package.names())
        if (ascii_lower(name).ends_with(".opf")) return normalize_epub_rel_path("", name);
    return std::nullopt;
}

// Labels of the navigation document's links, by lowered resolved target; first label wins.
void read_nav_titles(EpubPackage& package, const std::string& nav_path,
                     std::unordered_map<std::string, std::string>& titles) {
    const auto nav = package.read_text(nav_path, kTocBytes);
    if (!nav) return;
    // Links are relative to the navigation document, which may lie in another folder than the
    // package document.
    const std::string folder = folder_of(nav_path);
    const std::string lower = ascii_lower(*nav);
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = lower.find("<a ", pos);
        if (open == std::string::npos) return;
        const std::size_t gt = lower.find('>', open);
        if (gt == std::string::npos) return;
        const std::size_t close = lower.find("</a>", gt);
        if (close == std::string::npos) return;
        const std::string label = media_extended::strip_html_tags_plain(std::string_view(*nav).substr(gt + 1, close - gt - 1));
        const auto link = attr_value(std::string_view(*nav).substr(open, gt + 1 - open), "href");
        // An empty label does not claim the key, so a later link to the same target, or the NCX,
        // can still supply a title.
        if (link && !label.empty()) titles.try_emplace(ascii_lower(normalize_epub_rel_path(folder, *link)), label);
        pos = close + 4;
    }
}

// Adds NCX labels under the same keys as read_nav_titles. An existing key is not overwritten, so
// running after it makes the navigation document win.
void read_ncx_titles(EpubPackage& package, const std::string& ncx_path,
                     std::unordered_map<std::string, std::string>& titles) {
    const auto ncx = package.read_text(ncx_path, kTocBytes);
    if (!ncx) return;
    const std::string folder = folder_of(ncx_path);
    const std::string lower = ascii_lower(*ncx);
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = lower.find("<navpoint", pos);
        if (start == std::string::npos) return;
        // Navigation points can nest, so a segment ends where the next one opens, even if that is
        // a child. A parent thus does not pick up its child's label or target. The last point ends
        // at its closing tag, or at the end of the text.
        std::size_t end = lower.find("<navpoint", start + 9);
        if (end == std::string::npos) end = lower.find("</navpoint>", start + 9);
        if (end == std::string::npos) end = lower.size();
        const std::string_view segment = std::string_view(*ncx).substr(start, end - start);
        const std::string_view lower_segment = std::string_view(lower).substr(start, end - start);
        const auto label = find_tag_inner_text(segment, {"text"});
        std::optional<std::string> target;
        if (const std::size_t content = lower_segment.find("<content"); content != std::string_view::npos) {
            if (const std::size_t gt = lower_segment.find('>', content); gt != std::string_view::npos)
                target = attr_value(segment.substr(content, gt + 1 - content), "src");
        }
        if (label && target) titles.try_emplace(ascii_lower(normalize_epub_rel_path(folder, *target)), *label);
        // Moves on by the length of "<navpoint" only, so a nested point is found next.
        pos = start + 9;
    }
}

// Prefers the converted WebP picture. If the conversion gives nothing, the original bytes are
// inlined when they are small enough and the name suggests an image type; an unconvertible cover
// of 1,600,000 bytes gives no URL.
std::optional<std::string> cover_data_url(EpubPackage& package, const std::string& cover_path) {
    const auto cover = package.read_bounded(cover_path, kMaxEpubCoverBytes);
    if (!cover) return std::nullopt;
    if (const auto thumb = media_multimodal::extract_palette_and_webp_from_image_bytes(cover->second))
        return "data:image/webp;base64," + encoding::base64_encode(thumb->thumb_webp);
    const std::string mime = guess_image_mime_from_name(cover_path);
    if (cover->second.size() <= kMaxEpubRawCoverBytes && mime.starts_with("image/"))
        return "data:" + mime + ";base64," + encoding::base64_encode(cover->second);
    return std::nullopt;
}

// "book.epub" gives "book". A file called just ".epub" keeps its name, so the title does not
// become empty, and a mixed-case suffix such as ".Epub" also stays.
std::string fallback_title(const std::string& file_name) {
    for (const std::string_view suffix : {".epub", ".EPUB"}) {
        if (file_name.size() > suffix.size() && std::string_view(file_name).ends_with(suffix))
            return file_name.substr(0, file_name.size() - suffix.size());
    }
    return file_name;
}

}  // namespace

EpubBookResponse parse_epub_book_bytes(std::string_view bytes, const std::string& asset_id,
                                       const std::string& file_name) {
    // Held in an optional so that construction can happen inside the try while the package lives
    // on after it.
    std::optional<EpubPackage> opened;
    try {
        opened.emplace(bytes);
    } catch (const media_multimodal::ZipFormatError& e) {
        throw AppError(fmt::format("无法解析 EPUB 压缩容器: {}", e.what()));
    }
    EpubPackage& package = *opened;

    EpubBookResponse book;
    book.asset_id = asset_id;
    book.file_name = file_name;

    const std::string package_path = package_path_of(package).value_or("");
    // A missing package document leaves this empty. The tag searches then find nothing, the title
    // comes from the file name, and the chapters come from the entry names.
    const std::string opf =
        package_path.empty() ? std::string() : package.read_text(package_path, kPackageBytes).value_or("");
    const std::string package_folder = folder_of(package_path);
    const std::string opf_lower = ascii_lower(opf);

    book.title = find_tag_inner_text(opf, {"dc:title", "title"}).value_or(fallback_title(file_name));
    book.author = find_tag_inner_text(opf, {"dc:creator", "creator"});
    book.language = find_tag_inner_text(opf, {"dc:language", "language"});
    book.description = find_tag_inner_text(opf, {"dc:description", "description"});

    // The older way to name a cover: a meta tag called "cover" whose content is a manifest id. It
    // is kept aside because the manifest has not been read yet.
    std::optional<std::string> cover_id;
    each_start_tag(opf, opf_lower, "<meta", [&](std::string_view tag) {
        const auto name = attr_value(tag, "name");
        if (!name || ascii_lower(*name) != "cover") return;
        if (auto content = attr_value(tag, "content")) cover_id = std::move(content);
    });

    std::unordered_map<std::string, ManifestItem> manifest;
    // The map answers lookups by id, with the last duplicate winning. The vector keeps document
    // order, so the guess at a cover below is repeatable.
    std::vector<std::pair<std::string, ManifestItem>> manifest_order;
    std::optional<std::string> cover_ref, nav_path, ncx_path;
    // The space in the pattern keeps "<itemref" tags out.
    each_start_tag(opf, opf_lower, "<item ", [&](std::string_view tag) {
        const auto id = attr_value(tag, "id");
        const auto href = attr_value(tag, "href");
        if (!id || !href) return;
        ManifestItem item{normalize_epub_rel_path(package_folder, *href), attr_value(tag, "media-type").value_or("")};
        const std::string properties = attr_value(tag, "properties").value_or("");
        if (has_word(properties, "cover-image")) cover_ref = item.href;
        if (has_word(properties, "nav")) nav_path = item.href;
        if (ascii_lower(item.media_type) == "application/x-dtbncx+xml" || ascii_lower(item.href).ends_with(".ncx"))
            ncx_path = item.href;
        manifest[*id] = item;
        manifest_order.emplace_back(*id, std::move(item));
    });

    // Cover choice by precedence: the "cover-image" property, then the id from the meta tag, then
    // the first image whose id or path contains "cover". The last two demand an image type, so an
    // XHTML page with the id "cover" is passed over.
    if (!cover_ref && cover_id) {
        const auto it = manifest.find(*cover_id);
        if (it != manifest.end() && it->second.media_type.starts_with("image/")) cover_ref = it->second.href;
    }
    if (!cover_ref) {
        for (const auto& [id, item] : manifest_order) {
            if (!item.media_type.starts_with("image/")) continue;
            if (ascii_lower(id).find("cover") != std::string::npos ||
                ascii_lower(item.href).find("cover") != std::string::npos) {
                cover_ref = item.href;
                break;
            }
        }
    }

    std::vector<std::string> spine;
    each_start_tag(opf, opf_lower, "<itemref", [&](std::string_view tag) {
        const auto idref = attr_value(tag, "idref");
        if (!idref) return;
        const auto it = manifest.find(*idref);
        // Ids absent from the manifest are dropped, while repeated ones stay and are handled in
        // the chapter loop.
        if (it != manifest.end()) spine.push_back(it->second.href);
    });
    // Without a usable spine, the HTML entries are read in byte order of their paths, which puts
    // "ch10.xhtml" before "ch2.xhtml".
    if (spine.empty()) {
        for (const auto& name : package.names()) {
            const std::string lower = ascii_lower(name);
            if (lower.ends_with(".xhtml") || lower.ends_with(".html") || lower.ends_with(".htm"))
                spine.push_back(normalize_epub_rel_path("", name));
        }
        std::stable_sort(spine.begin(), spine.end());
    }

    std::unordered_map<std::string, std::string> titles;
    if (nav_path) read_nav_titles(package, *nav_path, titles);
    if (ncx_path) read_ncx_titles(package, *ncx_path, titles);

    if (cover_ref) book.cover_data_url = cover_data_url(package, *cover_ref);

    // Declared outside the loop, so that the same variable goes into the sanitising of each
    // chapter instead of starting afresh.
    std::size_t image_budget = 0;
    // Refers to `package`, so it must not outlive this call. An empty, over-large or unreadable
    // picture gives nothing.
    const EpubImageLoader load_image = [&](const std::string& path) -> std::optional<EpubImage> {
        auto image = package.read_bounded(path, kMaxEpubImageBytes);
        if (!image) return std::nullopt;
        return EpubImage{std::move(image->first), std::move(image->second)};
    };
    const std::size_t spine_count = std::min(spine.size(), kMaxEpubChapters);
    // A spine may name one chapter many times: each file is read and made safe once, and a
    // repeat is a copy of that chapter, so the repeats cost only the output budget.
    struct ReadChapter {
        std::optional<std::size_t> kept;  // its first chapter; nothing when it had no content
        bool numbered_title = false;      // titled "第 n 章", which a repeat renumbers
    };
    std::unordered_map<std::string, ReadChapter> read_chapters;
    std::uint64_t read_left = kMaxEpubBookReadBytes;
    std::uint64_t output_left = kMaxEpubBookOutputBytes;
    // Charges HTML plus plain text to the output budget before storing the chapter. With 1,000
    // bytes left, a chapter of 1,200 is refused and the budget drops to 0, which ends the loop; a
    // smaller later chapter is not pulled forward into the gap.
    const auto keep = [&](EpubChapterItem chapter) {
        const std::uint64_t size = chapter.html_body.size() + chapter.plain_text.size();
        if (size > output_left) {
            output_left = 0;
            return false;
        }
        output_left -= size;
        // The word total stops at the largest value instead of wrapping round.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - book.total_words;
        book.total_words += std::min(room, chapter.word_count);
        book.chapters.push_back(std::move(chapter));
        return true;
    };
    for (std::size_t s = 0; s < spine_count && output_left > 0 && media_multimodal::read_budget_left(); ++s) {
        const std::string& path = spine[s];
        // Numbers follow the kept chapters, not the spine: if the second of three spine entries is
        // empty, the third becomes ch_2.
        const std::uint64_t n = book.chapters.size() + 1;
        if (const auto seen = read_chapters.find(ascii_lower(path)); seen != read_chapters.end()) {
            // This file was tried before and gave no chapter, so it is not read again.
            if (!seen->second.kept) continue;
            // A full copy, because `keep` appends to the same vector. The record holds an index
            // and not a pointer, since growth of the vector would invalidate a pointer.
            EpubChapterItem repeat = book.chapters[*seen->second.kept];
            repeat.index = n;
            repeat.id = fmt::format("ch_{}", n);
            if (seen->second.numbered_title) repeat.title = fmt::format("第 {} 章", n);
            keep(std::move(repeat));
            continue;
        }
        // Recorded before reading, so that a missing or empty chapter is remembered too.
        // References into an unordered_map survive later insertions.
        ReadChapter& record = read_chapters[ascii_lower(path)];
        // Goes on rather than stopping: later spine entries may repeat chapters already kept, and
        // those need no reading.
        if (read_left == 0) continue;
        const auto document = package.read_text(path, std::min(kMaxEpubChapterBytes, read_left));
        if (!document) continue;
        // Replacing broken bytes can make the text longer than what was read, so the subtraction
        // is capped to keep the unsigned budget from wrapping.
        read_left -= std::min<std::uint64_t>(read_left, document->size());
        const std::string lower = ascii_lower(*document);
        std::string_view body = *document;
        if (const std::size_t open = lower.find("<body"); open != std::string::npos) {
            if (const std::size_t gt = lower.find('>', open); gt != std::string::npos) {
                const std::size_t close = lower.rfind("</body>");
                // The last closing tag is used, and only if it follows the opening one. In
                // "<body>Hi</body>" gt is 5 and close is 8, so two characters from offset 6
                // remain. Without a closing tag the body runs to the end.
                const std::size_t end = close != std::string::npos && close > gt ? close : lower.size();
                body = body.substr(gt + 1, end - gt - 1);
            }
        }
        EpubChapterItem chapter;
        chapter.html_body = sanitize_epub_chapter_html(body, folder_of(path), load_image, image_budget);
        // Taken from the sanitised HTML, so content removed there does not reach the text or the
        // word count.
        chapter.plain_text = epub_chapter_plain_text(chapter.html_body);
        // A chapter with no text is still kept if it shows a picture, as a cover page does.
        if (chapter.plain_text.empty() && chapter.html_body.find("<img") == std::string::npos) continue;
        // Title by precedence: navigation label, first heading in the body, the document's own
        // title, then a number. The key is lowered just as the title readers lower it.
        if (const auto it = titles.find(ascii_lower(path)); it != titles.end()) {
            chapter.title = it->second;
        } else if (auto heading = find_tag_inner_text(body, {"h1", "h2", "h3"})) {
            chapter.title = std::move(*heading);
        } else if (auto head_title = find_tag_inner_text(*document, {"title"})) {
            chapter.title = std::move(*head_title);
        } else {
            chapter.title = fmt::format("第 {} 章", n);
            record.numbered_title = true;
        }
        chapter.index = n;
        chapter.id = fmt::format("ch_{}", n);
        chapter.href = path;
        chapter.word_count = media_multimodal::count_words_bilingual(chapter.plain_text);
        // Without a kept index, a later repeat of this file is skipped.
        if (keep(std::move(chapter))) record.kept = book.chapters.size() - 1;
    }
    return book;
}

}  // namespace brevonix::media_extended
