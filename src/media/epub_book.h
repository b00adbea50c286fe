#pragma once
// An e-book (a ZIP package with a package document, a navigation document and an NCX) read
// whole into what a reader page shows without touching the file again: metadata, the cover
// as a data URL, and the chapters in reading order with safe HTML, plain text and words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::media_extended {

struct EpubChapterItem {
    static constexpr std::string_view kRecordName = "EpubChapterItem";
    std::uint64_t index = 0;  // 1-based among the kept chapters
    std::string id;           // "ch_{index}"
    std::string title;
    std::string href;         // the chapter's path inside the package
    std::string plain_text;
    std::string html_body;
    std::uint64_t word_count = 0;

    template <class F>
    void fields(F& f) {
        f.req("index", index);
        f.req("id", id);
        f.req("title", title);
        f.req("href", href);
        f.req("plain_text", plain_text);
        f.req("html_body", html_body);
        f.req("word_count", word_count);
    }
};

struct EpubBookResponse {
    static constexpr std::string_view kRecordName = "EpubBookResponse";
    std::string asset_id;
    std::string file_name;
    std::string title;
    std::optional<std::string> author;
    std::optional<std::string> language;
    std::optional<std::string> description;
    std::optional<std::string> cover_data_url;
    std::uint64_t total_words = 0;
    std::vector<EpubChapterItem> chapters;

    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("file_name", file_name);
        f.req("title", title);
        f.opt("author", author);
        f.opt("language", language);
        f.opt("description", description);
        f.opt("cover_data_url", cover_data_url);
        f.req("total_words", total_words);
        f.req("chapters", chapters);
    }
};

// Limits of one book.
inline constexpr std::size_t kMaxEpubChapters = 200;                // spine entries looked at
inline constexpr std::uint64_t kMaxEpubCoverBytes = 10'485'760;     // cover entry read at all
inline constexpr std::size_t kMaxEpubRawCoverBytes = 1'500'000;     // cover inlined unconverted
inline constexpr std::uint64_t kMaxEpubChapterBytes = 2'097'152;    // text read of one chapter
inline constexpr std::uint64_t kMaxEpubBookReadBytes = 67'108'864;    // chapter text read in all
inline constexpr std::uint64_t kMaxEpubBookOutputBytes = 33'554'432;  // safe HTML and plain text kept

// The book in `bytes`; the title falls back to `file_name` less ".epub" / ".EPUB". A chapter the
// spine names again is read once and repeated; chapters past kMaxEpubBookReadBytes of text
// read, and from the first that would pass kMaxEpubBookOutputBytes kept, are left out. Throws
// AppError "无法解析 EPUB 压缩容器: {}" when the bytes are no ZIP archive; anything missing or
// unreadable inside it only contributes nothing.
EpubBookResponse parse_epub_book_bytes(std::string_view bytes, const std::string& asset_id,
                                       const std::string& file_name);

}  // namespace brevonix::media_extended
