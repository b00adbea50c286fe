/*
 * Tests the readers that turn Word and PowerPoint packages into searchable text, a title, counts,
 * preview facts and a thumbnail. Small helpers build the XML by joining strings, zip_bytes packs
 * the parts in memory, and the parsed analysis is compared field by field. The lower layer,
 * paragraph extraction and slide numbering, is tested on its own first. The remaining tests cover
 * whole packages, including damaged, oversized and nearly empty ones, where the readers have to
 * return what they could get instead of throwing.
 */
#include "media/office_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "documents/text_markup.h"
#include "media_fixtures.h"
#include "zip_fixture.h"
#include "zip_size_patch.h"

namespace brevonix::media_multimodal {
namespace {

using std::nullopt;
using std::optional;
using std::string;
using testing::ZipEntries;
using testing::zip_bytes;
using Strings = std::vector<string>;

// The text goes in unescaped, so callers pass entities such as &amp; themselves; props is raw XML
// placed before the run.
string w_para(const string& text, const string& props = "") {
    return "<w:p>" + props + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
}
string w_doc(const string& body) { return "<w:document><w:body>" + body + "</w:body></w:document>"; }
// n one-letter words with single spaces: words(3) is "w w w". It drives the page estimates, which
// depend on the word count.
string words(int n) {
    string text;
    for (int i = 0; i < n; ++i) text += i == 0 ? "w" : " w";
    return text;
}
// Takes a string, not a number, so that unreadable page counts can be tested too.
string app_pages(const string& pages) { return "<Properties><Pages>" + pages + "</Pages></Properties>"; }

string a_para(const string& text) { return "<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p>"; }
// Puts the paragraphs into a single shape; an empty list gives a valid slide without text. The
// tests use it for notes pages as well.
string slide(const Strings& paragraphs) {
    string body;
    for (const string& p : paragraphs) body += a_para(p);
    return "<p:sld><p:cSld><p:spTree><p:sp><p:txBody>" + body + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// An unreadable package shows as an analysis with these fields unset, not as an exception.
void expect_empty(const MultimodalAnalysis& a) {
    EXPECT_FALSE(a.preview_meta);
    EXPECT_TRUE(a.palette.empty());
    EXPECT_FALSE(a.extracted_text);
    EXPECT_FALSE(a.title);
    EXPECT_FALSE(a.page_count);
    EXPECT_FALSE(a.word_count);
    EXPECT_FALSE(a.thumb_webp);
}

// Tag names must match in full: w:pPr and w:proofErr are not paragraphs, and w:tab and w:tbl are
// not text. Runs are joined before trimming, so "Hel" and "lo &amp; bye " give "Hello & bye". A
// paragraph of blanks is dropped, a self-closed one does not swallow its neighbour, and an
// unclosed one at the end is lost without harming those before it.
TEST(OoxmlParagraphs, TextRunsAndTagBoundaries) {
    const string xml =
        "<w:body><w:p><w:pPr><w:pStyle w:val='x'/></w:pPr><w:r><w:t>Hel</w:t></w:r><w:r><w:tab/>"
        "<w:t xml:space=\"preserve\">lo &amp; bye </w:t></w:r></w:p>"
        "<w:p><w:r><w:t/><w:t>  </w:t></w:r></w:p>"
        "<w:p/><w:p><w:r><w:t>joined</w:t></w:r></w:p>"
        "<w:proofErr/><w:p>\n<w:r><w:tbl/><w:t>last</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>unclosed</w:t></w:r>";
    EXPECT_EQ(extract_ooxml_paragraphs(xml, "w:p", "w:t"), (Strings{"Hello & bye", "joined", "last"}));
    EXPECT_EQ(extract_ooxml_paragraphs(a_para("x") + "<a:p><a:r><a:t>broken", "a:p", "a:t"), Strings{"x"});
    // A run without its end ends only its own paragraph.
    EXPECT_EQ(extract_ooxml_paragraphs("<a:p><a:r><a:t>no end</a:r></a:p>" + a_para("y"), "a:p", "a:t"), Strings{"y"});
}

// What stands between the prefix and .xml must be digits alone, with no sign, and fit 32 bits:
// 4294967295 passes and 4294967296 does not. Leading zeros are accepted, and both prefix and
// suffix are case-sensitive.
TEST(OoxmlParagraphs, SlideNumbers) {
    const std::pair<const char*, optional<std::uint32_t>> cases[] = {
        {"ppt/slides/slide12.xml", 12},
        {"ppt/slides/slide007.xml", 7},
        {"ppt/slides/slide.xml", nullopt},
        {"ppt/slides/slide1a.xml", nullopt},
        {"ppt/slides/slide+1.xml", nullopt},
        {"ppt/slides/slide4294967295.xml", 4294967295u},
        {"ppt/slides/slide4294967296.xml", nullopt},
        {"ppt/slides/slide1.xml.rels", nullopt},
        {"ppt/slides/_rels/slide1.xml.rels", nullopt},
        {"PPT/slides/slide1.xml", nullopt},
        {"ppt/slides/slide1.XML", nullopt},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(parse_slide_number(name, "ppt/slides/slide"), number) << name;
}

// In order: no bytes, a zip signature without a zip, no main part, an empty main part, a main part
// that is not UTF-8, and a main part in the wrong case.
TEST(DocxReader, UnreadablePackages) {
    expect_empty(parse_docx_bytes(""));
    expect_empty(parse_docx_bytes("PK\x03\x04 not really a zip"));
    expect_empty(parse_docx_bytes(zip_bytes({{"word/other.xml", w_doc(w_para("x"))}})));
    expect_empty(parse_docx_bytes(zip_bytes({{"word/document.xml", ""}})));
    expect_empty(parse_docx_bytes(zip_bytes({{"word/document.xml", "<w:t>\xff\xfe</w:t>"}})));
    expect_empty(parse_docx_bytes(zip_bytes({{"WORD/document.xml", w_doc(w_para("x"))}})));
}

TEST(OfficeReaders, PartsOverTheSizeCapAreNotRead) {
    // One byte above 64 MiB, 67,108,865. The number is only patched into the archive's size
    // record, so the test needs no real part of that size.
    constexpr std::uint32_t kOverCap = (64u << 20) + 1;
    const string docx = zip_bytes({{"word/document.xml", w_doc(w_para("Body text"))}});
    expect_empty(parse_docx_bytes(testing::with_recorded_size(docx, "word/document.xml", kOverCap)));

    const string pptx = zip_bytes({{"ppt/slides/slide1.xml", slide({"Big"})}, {"ppt/slides/slide2.xml", slide({"Two"})}});
    const auto a = parse_pptx_bytes(testing::with_recorded_size(pptx, "ppt/slides/slide1.xml", kOverCap));
    ASSERT_TRUE(a.preview_meta && a.preview_meta->slides);
    EXPECT_EQ(a.preview_meta->slides->at(0).title, "Slide 1");
    EXPECT_EQ(a.preview_meta->slides->at(1).title, "Two");
}

TEST(DocxReader, StructuredDocument) {
    const string heading = "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
    const string list = "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr>";
    const string body = w_para("Quarterly report", heading) + w_para("Sales grew in 东亚.") + w_para("North", list);
    const auto a = parse_docx_bytes(zip_bytes({
        {"[Content_Types].xml", "<Types/>"},
        {"word/document.xml", w_doc(body)},
        {"docProps/app.xml", app_pages(" +5 ")},
    }));
    // Headings and list items get Markdown marks, and blank lines separate the blocks.
    EXPECT_EQ(a.extracted_text, "# Quarterly report\n\nSales grew in 东亚.\n\n- North");
    EXPECT_EQ(a.title, "Quarterly report");
    // Blanks and a plus sign around the page number are tolerated here, unlike in slide file
    // names.
    EXPECT_EQ(a.page_count, 5u);
    // 2 for the heading, 3 for "Sales grew in", 1 for each of the two Chinese characters, 1 for
    // North. The Markdown marks add nothing.
    EXPECT_EQ(a.word_count, 8u);
    ASSERT_TRUE(a.preview_meta);
    EXPECT_EQ(a.preview_meta->headings, Strings{"Quarterly report"});
    EXPECT_FALSE(a.preview_meta->slides);
    EXPECT_FALSE(a.thumb_webp);
}

// A positive number in app.xml wins. Otherwise page breaks plus one compete with an estimate from
// the word count, which fits 350 words a page rounded up: 700 give 2 and 351 also give 2. In the
// third case two breaks make 3 pages and beat the estimated 2. An empty body still counts as one
// page.
TEST(DocxReader, PageCounts) {
    const string page_break = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    const string rendered = "<w:p><w:r><w:lastRenderedPageBreak/><w:t>more</w:t></w:r></w:p>";
    struct Case {
        const char* name;
        string body;
        optional<string> app;
        std::uint32_t pages;
    };
    const Case cases[] = {
        {"app.xml says 0, 700 words", w_para(words(700)), app_pages("0"), 2},
        {"app.xml unreadable number", w_para(words(351)), app_pages("many"), 2},
        {"two explicit breaks", w_para(words(700)) + page_break + page_break, app_pages("0"), 3},
        {"rendered break", w_para("a") + rendered, nullopt, 2},
        {"app.xml wins", w_para("a") + page_break, app_pages("12"), 12},
        {"nothing", "", nullopt, 1},
    };
    for (const Case& c : cases) {
        ZipEntries entries = {{"word/document.xml", w_doc(c.body)}};
        if (c.app) entries.emplace_back("docProps/app.xml", *c.app);
        EXPECT_EQ(parse_docx_bytes(zip_bytes(entries)).page_count, c.pages) << c.name;
    }
    const auto empty_body = parse_docx_bytes(zip_bytes({{"word/document.xml", w_doc("")}}));
    // A readable document without text has a word count of 0, whereas an unreadable one has no
    // count.
    EXPECT_EQ(empty_body.word_count, 0u);
    EXPECT_FALSE(empty_body.extracted_text);
    EXPECT_FALSE(empty_body.title);
    EXPECT_FALSE(empty_body.preview_meta);
}

// Without heading styles, short paragraphs stand in as headings. One character is too short and 49
// are too long, so the list starts at "Para 0", and it stops after 12 of the 14 candidates.
TEST(DocxReader, FallbackHeadingsAndTitle) {
    string body = w_para("x") + w_para(string(49, 'l'));
    for (int i = 0; i < 14; ++i) body += w_para("Para " + std::to_string(i));
    const auto a = parse_docx_bytes(zip_bytes({{"word/document.xml", w_doc(body)}}));
    ASSERT_TRUE(a.preview_meta);
    Strings expected;
    for (int i = 0; i < 12; ++i) expected.push_back("Para " + std::to_string(i));
    EXPECT_EQ(a.preview_meta->headings, expected);
    EXPECT_FALSE(a.title);  // a first paragraph of one character is no title

    // A long first paragraph still serves as the title, cut from 70 to 60 characters.
    const auto long_title = parse_docx_bytes(zip_bytes({{"word/document.xml", w_doc(w_para(string(70, 'T')))}}));
    EXPECT_EQ(long_title.title, string(60, 'T'));
}

TEST(DocxReader, PackageThumbnail) {
    const string document = w_doc(w_para("Body"));
    const string red = testing::png_bytes(testing::solid_image(40, 30, {250, 10, 10}));
    const string blue = testing::jpeg_bytes(testing::solid_image(40, 30, {10, 10, 250}));
    // The first name that decodes wins; a broken one is passed over.
    const auto a = parse_docx_bytes(zip_bytes({{"word/document.xml", document},
                                                {"docProps/thumbnail.png", red},
                                                {"docProps/thumbnail.jpeg", "\xff\xd8\xff broken"},
                                                {"docProps/thumbnail.jpg", blue}}));
    // The colour is coarsened: 10 becomes 0x10 and 250 becomes 0xf0, the middles of 0-31 and
    // 224-255. An exact comparison therefore holds in spite of JPEG loss.
    EXPECT_EQ(a.dominant_hex, "#1010f0");
    EXPECT_EQ(a.palette, Strings{"#1010f0"});
    ASSERT_TRUE(a.thumb_webp);
    // The 40-pixel picture is enlarged to the poster width.
    EXPECT_EQ(testing::size_of(*a.thumb_webp).width, 560);

    // A picture inside a document is not taken as its thumbnail, whereas the presentation reader
    // does fall back to its media folder.
    const auto none = parse_docx_bytes(zip_bytes({{"word/document.xml", document}, {"word/media/image1.png", red}}));
    EXPECT_FALSE(none.dominant_hex);
    EXPECT_FALSE(none.thumb_webp);
}

// Slides are sorted by number, so 10 follows 2, although a sort by name would put it first. On a
// slide the short number "12" is dropped as a paragraph while "1234" stays; in notes even "2" is
// kept. Notes without a slide are ignored, and an empty notes page counts as no notes.
TEST(PptxReader, SlidesInNumberOrderWithNotes) {
    const auto a = parse_pptx_bytes(zip_bytes({
        {"ppt/slides/slide10.xml", slide({"Ten", "Last point"})},
        {"ppt/slides/slide2.xml", slide({"Two", "12", "1234", "Point &lt;b&gt;"})},
        {"ppt/slides/slide1.xml", slide({"Agenda", "Intro", "Plan"})},
        {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
        {"ppt/notesSlides/notesSlide2.xml", slide({"Say hello", "2"})},
        {"ppt/notesSlides/notesSlide7.xml", slide({"Orphan notes"})},
        {"ppt/notesSlides/notesSlide10.xml", slide({})},
    }));
    EXPECT_EQ(a.page_count, 3u);
    EXPECT_EQ(a.title, "Agenda");
    ASSERT_TRUE(a.preview_meta && a.preview_meta->slides);
    const auto& slides = *a.preview_meta->slides;
    ASSERT_EQ(slides.size(), 3u);
    EXPECT_EQ(slides[0], (models::PreviewSlideMeta{1, "Agenda", {"Intro", "Plan"}, nullopt}));
    EXPECT_EQ(slides[1], (models::PreviewSlideMeta{2, "Two", {"1234", "Point <b>"}, "Say hello\n2"}));
    EXPECT_EQ(slides[2], (models::PreviewSlideMeta{10, "Ten", {"Last point"}, nullopt}));
    EXPECT_EQ(a.extracted_text,
              "[Slide 1] Agenda\nIntro\nPlan\n\n[Slide 2] Two\n1234\nPoint <b>\n[Notes] Say hello\n2\n\n"
              "[Slide 10] Ten\nLast point");
    // Counted over the extracted text by blanks, labels included: 5 for slide 1, 10 for slide 2
    // and 5 for slide 10. "[Slide" and "1]" are two words.
    EXPECT_EQ(a.word_count, 20u);
    EXPECT_FALSE(a.preview_meta->headings);
}

TEST(PptxReader, UntitledAndUnreadableSlides) {
    const auto a = parse_pptx_bytes(zip_bytes({
        {"ppt/slides/slide1.xml", slide({})},
        {"ppt/slides/slide2.xml", "<a:p><a:t>\xff</a:t></a:p>"},
        {"ppt/slides/slide3.xml", slide({"Real title"})},
    }));
    ASSERT_TRUE(a.preview_meta && a.preview_meta->slides);
    const auto& slides = *a.preview_meta->slides;
    ASSERT_EQ(slides.size(), 3u);
    EXPECT_EQ(slides[0].title, "Slide 1");
    EXPECT_EQ(slides[1].title, "Slide 2");
    EXPECT_FALSE(a.title);
    EXPECT_EQ(a.extracted_text, "[Slide 1] Slide 1\n\n[Slide 2] Slide 2\n\n[Slide 3] Real title");

    // A real title that begins with the same word gives no title either.
    EXPECT_FALSE(parse_pptx_bytes(zip_bytes({{"ppt/slides/slide1.xml", slide({"Slide deck"})}})).title);
    // The title is 61 characters long; cutting it to 60 leaves a blank at the end, which is
    // trimmed, so 59 remain.
    const auto long_title = parse_pptx_bytes(zip_bytes({{"ppt/slides/slide1.xml", slide({string(59, 'x') + " y"})}}));
    EXPECT_EQ(long_title.title, string(59, 'x'));
}

// Slides of long, many paragraphs: the facts kept in the sidecar stay small, the search text
// at its bound, and the word count still counts everything.
TEST(PptxReader, SlideFactsAreBoundedWhateverTheSlidesHold) {
    const string line(1'000, 'z');
    const Strings paragraphs(100, line);
    const string deck = slide(paragraphs);
    ZipEntries entries;
    for (int n = 1; n <= 400; ++n) {
        entries.emplace_back("ppt/slides/slide" + std::to_string(n) + ".xml", deck);
        entries.emplace_back("ppt/notesSlides/notesSlide" + std::to_string(n) + ".xml", slide({string(5'000, 'n')}));
    }
    const auto a = parse_pptx_bytes(zip_bytes(entries));
    EXPECT_EQ(a.page_count, 400u);
    EXPECT_EQ(a.word_count, 400u * (2 + 100 + 2));  // "[Slide", "n]", the paragraphs, "[Notes]" and the notes
    EXPECT_EQ(a.extracted_text->size(), kMaxExtractedTextBytes);
    EXPECT_EQ(a.title, string(kMaxTitleChars, 'z'));
    const auto& slides = *a.preview_meta->slides;
    // Counts and search text cover the 400 slides, but preview facts are kept for the first 300.
    ASSERT_EQ(slides.size(), 300u);
    std::size_t facts = 0;
    for (const auto& s : slides) {
        EXPECT_EQ(s.title, string(120, 'z'));
        EXPECT_LE(s.bullets.size(), 30u);
        for (const auto& bullet : s.bullets) facts += bullet.size();
        if (s.notes) facts += s.notes->size();
    }
    // The first paragraph became the title; of the other 99, 30 are kept, each cut from 1,000 to
    // 300 characters.
    EXPECT_EQ(slides[0].bullets, Strings(30, string(300, 'z')));
    EXPECT_EQ(slides[0].notes, string(2'000, 'n'));
    // A full slide holds 30 * 300 + 2,000 = 11,000 bytes of bullets and notes, so a total of
    // 262,144 is used up after about 24 slides. The margin allows one set of notes to run over.
    // Later slides, such as the last one checked below, are left with their title. The text is
    // ASCII, so bytes equal characters.
    EXPECT_LE(facts, 262'144u + 2'000);
    EXPECT_TRUE(slides.back().bullets.empty());
    EXPECT_FALSE(slides.back().notes);
}

// A package without slides still yields its thumbnail, whose name matches in either case. The
// counts stay unset, not 0, since nothing was counted.
TEST(PptxReader, UnreadablePackagesAndThumbnailOnly) {
    expect_empty(parse_pptx_bytes("not a zip"));
    expect_empty(parse_pptx_bytes(zip_bytes({{"ppt/presentation.xml", "<p:presentation/>"}})));

    const string red = testing::png_bytes(testing::solid_image(16, 16, {250, 10, 10}));
    const auto thumb_only = parse_pptx_bytes(zip_bytes({{"DocProps/Thumbnail.PNG", red}}));
    EXPECT_EQ(thumb_only.dominant_hex, "#f01010");
    EXPECT_TRUE(thumb_only.thumb_webp);
    EXPECT_FALSE(thumb_only.preview_meta);
    EXPECT_FALSE(thumb_only.page_count);
    EXPECT_FALSE(thumb_only.word_count);
}

TEST(PptxReader, ThumbnailCandidates) {
    const auto picture = [](double r, double g, double b) {
        return testing::png_bytes(testing::solid_image(16, 16, {r, g, b}));
    };
    const string red = picture(250, 10, 10), green = picture(10, 250, 10), blue = picture(10, 10, 250);
    struct Case {
        const char* name;
        ZipEntries entries;
        optional<string> dominant;
    };
    // Byte order puts image10 before image2, as "1" sorts before "2". At most three media pictures
    // are tried, so the intact fourth is not reached. The extension may be in capitals, but the
    // ppt/media folder may not.
    const Case cases[] = {
        {"media names in byte order", {{"ppt/media/image2.png", red}, {"ppt/media/image10.png", green}}, "#10f010"},
        {"package thumbnail first", {{"ppt/media/image1.png", red}, {"docProps/thumbnail.jpeg", blue}}, "#1010f0"},
        {"broken thumbnail passed over",
         {{"docProps/thumbnail.jpeg", "broken"}, {"ppt/media/b.PNG", green}, {"ppt/media/a.webp", "broken"}},
         "#10f010"},
        {"only the first three pictures",
         {{"ppt/media/a.png", "x"}, {"ppt/media/b.png", "x"}, {"ppt/media/c.png", "x"}, {"ppt/media/d.png", red}},
         nullopt},
        {"other kinds and places are no candidates",
         {{"ppt/media/a.gif", red}, {"PPT/media/b.png", red}, {"ppt/embeddings/c.png", red}},
         nullopt},
    };
    for (const Case& c : cases) {
        ZipEntries entries = c.entries;
        // The slide gives each case something else to read, so the page count below shows that a
        // failed thumbnail does not cost the rest of the analysis.
        entries.emplace_back("ppt/slides/slide1.xml", slide({"Title"}));
        const auto a = parse_pptx_bytes(zip_bytes(entries));
        EXPECT_EQ(a.dominant_hex, c.dominant) << c.name;
        EXPECT_EQ(a.thumb_webp.has_value(), c.dominant.has_value()) << c.name;
        EXPECT_EQ(a.page_count, 1u) << c.name;
    }
}

}  // namespace
}  // namespace brevonix::media_multimodal
