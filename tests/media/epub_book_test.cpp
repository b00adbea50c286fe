/*
 * Exercises the e-book parser and its summary on archives built in memory, so no sample files are
 * needed. The fixture helpers supply container, package and chapter entries, zip_bytes packs them,
 * and the assertions read the parsed book. The cases cover where titles come from, which package
 * is read, the caps on chapters and output, and the cover. The parser reports bad input by
 * throwing AppError, while the summary built on the same bytes returns a result with absent
 * fields.
 */
#include "media/epub_book.h"

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/errors.h"
#include "media/epub_fixture.h"
#include "media/epub_summary.h"
#include "media/media_fixtures.h"

namespace brevonix::media_extended {
namespace {

using testing::epub_entries;
using testing::zip_bytes;

// Zips the entries and parses them under a fixed asset id; only the title fallback depends on
// file_name, so most tests keep the default.
EpubBookResponse parse(const testing::ZipEntries& entries, const std::string& file_name = "book.epub") {
    return parse_epub_book_bytes(zip_bytes(entries), "ast_1", file_name);
}

TEST(EpubBook, ReadsMetadataChaptersAndTitles) {
    const std::string opf_meta = "<dc:title>My &amp; Book</dc:title><dc:creator>Ann</dc:creator><dc:language>en</dc:language>";
    // The first and fifth specs share a path, so the fixture writes that file once and drops the
    // second body, while the spine still names it twice. The navigation entry spells the path with
    // CH1 and adds a fragment, so a match needs both differences ignored.
    const auto entries = epub_entries(
        {{"Text/ch1.xhtml", "<h1>Heading One</h1><p>Alpha beta</p>"},
         {"Text/ch2.xhtml", "<h2>Second</h2><p>Gamma</p>"},
         {"Text/empty.xhtml", "<p> </p><div></div>"},
         {"Text/ch3.xhtml", "<p>no heading</p>"},
         {"Text/ch1.xhtml", "(the same file again)"}},
        opf_meta,
        "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
        {{"OEBPS/nav.xhtml", "<nav><ol><li><a href=\"Text/CH1.xhtml#p1\">Nav <b>One</b></a></li>"
                             "<li><a href=\"Text/ch1.xhtml#p2\">Other label</a></li></ol></nav>"},
         {"OEBPS/toc.ncx", "<ncx><navMap><navPoint><navLabel><text>NCX One</text></navLabel><content src=\"Text/ch1.xhtml\"/>"
                           "</navPoint><navPoint><navLabel><text>NCX Two</text></navLabel><content src=\"Text/ch2.xhtml\"/>"
                           "</navPoint></navMap></ncx>"}});
    const auto book = parse(entries);
    EXPECT_EQ(book.title, "My & Book");
    EXPECT_EQ(book.author, "Ann");
    EXPECT_EQ(book.language, "en");
    EXPECT_EQ(book.description, std::nullopt);
    ASSERT_EQ(book.chapters.size(), 4u);  // the empty chapter takes no number; a repeated file counts twice
    // Two navigation links point at this file; the first label in the list is the one kept.
    EXPECT_EQ(book.chapters[0].title, "Nav One");  // the navigation label beats the NCX and the heading
    EXPECT_EQ(book.chapters[1].title, "NCX Two");
    // With no label and no heading the title is made from the chapter's number. That number is 3
    // although the file is fourth in the spine, because the blank chapter was dropped before
    // numbering.
    EXPECT_EQ(book.chapters[2].title, "第 3 章");
    EXPECT_EQ(book.chapters[2].id, "ch_3");
    EXPECT_EQ(book.chapters[2].href, "OEBPS/Text/ch3.xhtml");
    EXPECT_EQ(book.chapters[0].plain_text, "# Heading One\n\nAlpha beta");
    // Heading, One, Alpha and beta make four; the # that marks the heading in the plain text is
    // not counted as a word.
    EXPECT_EQ(book.chapters[0].word_count, 4u);
    EXPECT_EQ(book.chapters[3].plain_text, book.chapters[0].plain_text);
    EXPECT_EQ(book.total_words, 4u + 2u + 2u + 4u);
}

TEST(EpubBook, ContainerFullPathBeatsAnEarlierPackage) {
    testing::ZipEntries entries = {{"decoy.opf", "<package><metadata><dc:title>Decoy</dc:title></metadata></package>"}};
    const auto real = epub_entries(testing::numbered_chapters(1), "<dc:title>Real</dc:title>");
    // The decoy stays at index 0, so the fixture's mimetype, container and package move to 1, 2
    // and 3. The erase further down relies on these positions.
    entries.insert(entries.end(), real.begin(), real.end());
    EXPECT_EQ(parse(entries).title, "Real");

    // Without a container the first package in the archive is read; without one at all the
    // (X)HTML entries are the chapters, in path order, and the file name gives the title.
    entries.erase(entries.begin() + 2);  // the container
    EXPECT_EQ(parse(entries).title, "Decoy");
    // The entries are stored as b then a, so finding a.xhtml first shows that the chapters were
    // sorted.
    const auto bare = parse({{"b.html", "<p>two</p>"}, {"a.xhtml", "<p>one</p>"}}, "Novel.EPUB");
    EXPECT_EQ(bare.title, "Novel");
    ASSERT_EQ(bare.chapters.size(), 2u);
    EXPECT_EQ(bare.chapters[0].href, "a.xhtml");
    // An archive with neither a package nor chapters still parses instead of throwing, and the
    // mixed-case ending stays in the title.
    EXPECT_EQ(parse({{"image.png", "x"}}, "novel.Epub").title, "novel.Epub");
}

TEST(EpubBook, SpineIsCutAt200) {
    const auto book = parse(epub_entries(testing::numbered_chapters(250), "<dc:title>Long</dc:title>"));
    EXPECT_EQ(book.chapters.size(), kMaxEpubChapters);
    // Chapters count from 1, so keeping the first 200 of 250 ends at ch200 and drops 201 to 250.
    EXPECT_EQ(book.chapters.back().href, "OEBPS/ch200.xhtml");
}

// A spine naming one large chapter over and over: the file is read once and the repeats stop
// at the book's output budget, each numbered as the chapter it is.
TEST(EpubBook, RepeatedChapterStopsAtTheOutputBudget) {
    // Stops at most four bytes past the target, which leaves roughly 4 KB under the per-chapter
    // limit for the XHTML wrapper.
    std::string words;
    while (words.size() < kMaxEpubChapterBytes - 4096) words += "word ";
    testing::ZipEntries entries = epub_entries({{"big.xhtml", "<p>" + words + "</p>"}}, "<dc:title>Loop</dc:title>");
    std::string spine;
    for (std::size_t i = 0; i < kMaxEpubChapters; ++i) spine += "<itemref idref=\"c0\"/>";
    // Index 2 is the package document in the fixture's entry order. It is replaced whole because
    // the fixture would write one itemref per chapter spec, whereas this spine needs many
    // references to the single item c0.
    entries[2].second = "<package><metadata><dc:title>Loop</dc:title></metadata><manifest>"
                        "<item id=\"c0\" href=\"big.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                        "<spine>" + spine + "</spine></package>";
    const auto book = parse(entries);
    std::uint64_t kept = 0;
    for (const auto& chapter : book.chapters) kept += chapter.html_body.size() + chapter.plain_text.size();
    EXPECT_LE(kept, kMaxEpubBookOutputBytes);
    const std::uint64_t one = book.chapters.at(0).html_body.size() + book.chapters[0].plain_text.size();
    // Integer division gives the number of whole copies that fit: a chapter that would pass the
    // budget is left out, not shortened. Both the HTML body and the plain text are charged, as the
    // sum above shows.
    EXPECT_EQ(book.chapters.size(), kMaxEpubBookOutputBytes / one);
    EXPECT_EQ(book.chapters.back().id, fmt::format("ch_{}", book.chapters.size()));
    EXPECT_EQ(book.chapters.back().title, fmt::format("第 {} 章", book.chapters.size()));
    EXPECT_EQ(book.total_words, book.chapters.size() * book.chapters[0].word_count);
}

TEST(EpubBook, CoverIsAThumbnailOrTheImageOrNothing) {
    const std::string png = testing::png_bytes(testing::solid_image(40, 60, {200, 30, 30}));
    // The metadata always names the item id cov as the cover. A case therefore picks the route by
    // its manifest item: either that id, or another id carrying the cover-image property.
    const auto with_cover = [&](const std::string& file, const std::string& bytes, const std::string& item) {
        return parse(epub_entries(testing::numbered_chapters(1), "<meta name=\"cover\" content=\"cov\"/>", item,
                                  {{"OEBPS/" + file, bytes}}));
    };
    const auto thumb = with_cover("c.png", png, "<item id=\"cov\" href=\"c.png\" media-type=\"image/png\"/>");
    ASSERT_TRUE(thumb.cover_data_url);
    EXPECT_TRUE(thumb.cover_data_url->starts_with("data:image/webp;base64,"));

    // These bytes cannot be decoded, so no thumbnail can be made and the original bytes are
    // embedded under their image type. The item id is x, so the cover is found through its
    // property.
    const std::string undecodable = "\x89PNG not really";
    const auto raw = with_cover("cover.png", undecodable,
                                "<item id=\"x\" href=\"cover.png\" media-type=\"image/png\" properties=\"cover-image\"/>");
    EXPECT_EQ(raw.cover_data_url, "data:image/png;base64," + encoding::base64_encode(undecodable));

    // 12 MiB of zeros is no image either, but at this size the raw bytes are not embedded as they
    // were above.
    const auto huge = with_cover("c.png", std::string(12u << 20, '\0'),
                                 "<item id=\"cov\" href=\"c.png\" media-type=\"image/png\"/>");
    EXPECT_EQ(huge.cover_data_url, std::nullopt);
}

TEST(EpubBook, NotAnArchiveFails) {
    try {
        parse_epub_book_bytes("plain text", "a", "x.epub");
        FAIL() << "no error";
    } catch (const AppError& e) {
        // Only the prefix is compared, since the text after it gives the cause of the failure.
        EXPECT_TRUE(std::string(e.what()).starts_with("无法解析 EPUB 压缩容器: ")) << e.what();
    }
}

TEST(EpubSummary, CondensesTheBook) {
    const auto forty = analyze_epub_bytes(zip_bytes(
        epub_entries(testing::numbered_chapters(40), "<dc:title>Forty</dc:title><dc:creator>Bo</dc:creator>")));
    EXPECT_EQ(forty.title, "Forty");
    EXPECT_EQ(forty.page_count, 40u);
    ASSERT_TRUE(forty.preview_meta && forty.preview_meta->headings);
    // The headings are capped at 30, while page_count still reports all 40 chapters.
    EXPECT_EQ(forty.preview_meta->headings->size(), 30u);
    EXPECT_TRUE(forty.extracted_text->starts_with("Forty — Bo\n\n## 第 1 章\nwords here"));

    const auto big = analyze_epub_bytes(
        zip_bytes(epub_entries({{"a.xhtml", "<p>" + std::string(100'000, 'x') + "</p>"}, {"b.xhtml", "<p>tail</p>"}}, "")));
    EXPECT_EQ(big.title, std::nullopt);  // "book" from the file name is no title
    // The limit is 64 KiB counted over the whole text, title and chapter heading included, so the
    // 100,000 letters are cut and the second chapter is never reached.
    EXPECT_EQ(big.extracted_text->size(), 65'536u);
    EXPECT_TRUE(big.extracted_text->starts_with("book\n\n## 第 1 章\nxxx"));

    // The same kind of input makes parse_epub_book_bytes throw; here the call returns normally.
    const auto none = analyze_epub_bytes("no zip");
    EXPECT_EQ(none.page_count, std::nullopt);
    EXPECT_EQ(none.preview_meta, std::nullopt);
}

}  // namespace
}  // namespace brevonix::media_extended
