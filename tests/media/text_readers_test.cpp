/*
 * Checks the analysis that one entry point builds from a text and its kind, with an optional
 * language. The first tests cover facts shared between kinds, such as line and word counts and
 * extracted text. The later ones cover what a kind adds: sizes for SVG, flags for HTML, Lottie
 * detection for code, the diagram kind, and headings and pages for documents. Titles and colours
 * are derived from the same text.
 */
#include "media/text_readers.h"

#include <gtest/gtest.h>

namespace brevonix::media_multimodal {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// Lets a case leave out the language, which then reaches the reader as nullopt and not as an empty
// string.
MultimodalAnalysis read(const string& text, const char* media_type, optional<string> language = nullopt) {
    return parse_text_asset(text, media_type, language);
}

// Empty text still counts as one line, and a final newline does not open another: the blank sample
// has three newlines and three lines. Whitespace alone leaves the extracted text unset, while text
// with content is kept with its line endings.
TEST(TextReader, CommonFactsForEveryKind) {
    for (const char* kind : {"document", "svg", "html", "code", "diagram", "subtitle"}) {
        SCOPED_TRACE(kind);
        const auto empty = read("", kind);
        ASSERT_TRUE(empty.preview_meta);
        EXPECT_EQ(empty.preview_meta->line_count, 1u);
        EXPECT_EQ(empty.word_count, 0u);
        EXPECT_FALSE(empty.extracted_text);
        EXPECT_FALSE(empty.duration_ms);
        EXPECT_FALSE(empty.thumb_webp);

        const auto blank = read("  \n \r\n\n", kind);
        EXPECT_EQ(blank.preview_meta->line_count, 3u);
        EXPECT_FALSE(blank.extracted_text);
    }
    const auto lines = read("one\r\ntwo\nthree\n", "code", "rust");
    EXPECT_EQ(lines.preview_meta->line_count, 3u);
    EXPECT_EQ(lines.word_count, 3u);
    EXPECT_EQ(lines.extracted_text, "one\r\ntwo\nthree\n");  // not trimmed
    EXPECT_EQ(lines.code_language, "rust");
    EXPECT_FALSE(lines.title);
    EXPECT_FALSE(lines.page_count);  // outside documents

    // Each of the two invalid bytes becomes its own U+FFFD, and neither adds to the word count.
    const auto invalid = read("ok \xff\xfe", "subtitle");
    EXPECT_EQ(invalid.word_count, 1u);
    EXPECT_EQ(invalid.extracted_text, "ok \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextReader, ExtractedTextIsCutOnACharacterBoundary) {
    // The three bytes of 中 start at offset 65,535, so a cap that leaves room for only part of them
    // has to drop the whole character. The words are the run of a's, 中 and "tail", two of which
    // lie beyond the cut.
    const string text = string(65'535, 'a') + "中 tail";
    const auto analysis = read(text, "document");
    EXPECT_EQ(analysis.extracted_text, string(65'535, 'a'));
    EXPECT_EQ(analysis.word_count, 3u);  // counted over the whole text
}

// A viewBox with four numbers and non-zero sizes wins over the width and height attributes;
// otherwise each attribute is read separately and may be missing. The viewBox text is reported as
// written even when its numbers are not used.
TEST(TextReader, SvgSizes) {
    struct Case {
        const char* svg;
        optional<std::uint32_t> width;
        optional<std::uint32_t> height;
        optional<string> view_box;
    };
    // Units and percent signs after the number are ignored, so "100%" gives 100. ViewBox sizes are
    // at least 1, so 0.2 gives 1, but the attribute width 0.3 rounds to 0.
    const Case cases[] = {
        {R"(<svg viewBox="0 0 800 600" width="100">)", 800, 600, "0 0 800 600"},
        {R"(<svg viewBox="0 0 0 600" width="100" height="50">)", 100, 50, "0 0 0 600"},
        {R"(<svg viewBox="0 0 0 600">)", nullopt, nullopt, "0 0 0 600"},
        {R"(<svg viewBox="0,0,24,24">)", 24, 24, "0,0,24,24"},
        {R"(<svg viewBox="0 0 24" width="7">)", 7, nullopt, "0 0 24"},
        {R"(<svg viewBox="0 x 0 10.5 0.2">)", 11, 1, "0 x 0 10.5 0.2"},  // "x" dropped; sizes at least 1
        {R"(<SVG WIDTH="100%" height="120px">)", 100, 120, nullopt},
        {R"(<svg width="0.3" height="abc">)", 0, nullopt, nullopt},
        {R"(<svg stroke-width="2" width="64" height="64">)", 2, 64, nullopt},
        {R"(<svg width="64")", nullopt, nullopt, nullopt},  // start tag never closes
        {R"(<rect width="64"/>)", nullopt, nullopt, nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svg);
        const auto analysis = read(c.svg, "svg");
        EXPECT_EQ(analysis.width, c.width);
        EXPECT_EQ(analysis.height, c.height);
        EXPECT_EQ(analysis.preview_meta->svg_viewbox, c.view_box);
    }
}

// The preview keeps the full 70-character title while the analysis title is cut to 60. White leads
// the palette with two uses, yet the single #5eb3b8 is dominant because neutrals are passed over.
TEST(TextReader, SvgAndHtmlTitlesAndColours) {
    const string long_title(70, 'T');
    const auto svg = read("<svg viewBox='0 0 10 10'><title>" + long_title + "</title><rect fill='#5EB3B8'/>"
                          "<rect fill='#fff'/><rect fill='#fff'/></svg>",
                          "svg");
    EXPECT_EQ(svg.preview_meta->artifact_title, long_title);
    EXPECT_EQ(svg.title, string(60, 'T'));
    EXPECT_EQ(svg.palette, (std::vector<string>{"#ffffff", "#5eb3b8"}));
    EXPECT_EQ(svg.dominant_hex, "#5eb3b8");

    const auto page = read("<html><head><TITLE>色卡 &amp; 按钮</TITLE><Style>b{color:#c84b31}</Style></head>"
                           "<body><Script>x()</Script></body></html>",
                           "html");
    EXPECT_EQ(page.title, "色卡 & 按钮");
    EXPECT_EQ(page.preview_meta->has_scripts, true);
    EXPECT_EQ(page.preview_meta->has_styles, true);
    EXPECT_EQ(page.preview_meta->has_canvas, false);
    EXPECT_EQ(page.dominant_hex, "#c84b31");
    EXPECT_FALSE(page.width);

    // For HTML the three flags are set to false when nothing is found, not left unset.
    const auto bare = read("<p>hello</p>", "html");
    EXPECT_EQ(bare.preview_meta->has_scripts, false);
    EXPECT_EQ(bare.preview_meta->has_canvas, false);
    EXPECT_EQ(bare.preview_meta->has_styles, false);
    EXPECT_FALSE(bare.title);
    EXPECT_TRUE(bare.palette.empty());
}

// Content decides here: an animation passed in as "json" has its language replaced by "lottie",
// while other JSON keeps the language it came with.
TEST(TextReader, LottieCode) {
    const string lottie = R"({"v":"5.7.4","fr":30,"ip":0,"op":60,"w":10,"h":10,"layers":[]})";
    const auto animation = read(lottie, "code", "json");
    EXPECT_EQ(animation.preview_meta->is_lottie, true);
    EXPECT_EQ(animation.code_language, "lottie");

    const auto plain = read(R"({"name": "package", "version": "1.0.0"})", "code", "json");
    EXPECT_FALSE(plain.preview_meta->is_lottie);
    EXPECT_EQ(plain.code_language, "json");
}

// The kind follows the language and not the content, so mxfile markup without a language still
// reads as mermaid. The title is the first line that is not blank, trimmed.
TEST(TextReader, Diagrams) {
    const auto mermaid = read("\n   \n  graph TD; A-->B  \nB-->C", "diagram");
    EXPECT_EQ(mermaid.preview_meta->diagram_kind, "mermaid");
    EXPECT_EQ(mermaid.title, "graph TD; A-->B");

    const auto drawio = read("<mxfile><diagram/></mxfile>", "diagram", "xml");
    EXPECT_EQ(drawio.preview_meta->diagram_kind, "drawio");
    EXPECT_EQ(read("<mxfile/>", "diagram").preview_meta->diagram_kind, "mermaid");  // "mmd" stands in
    EXPECT_EQ(read("digraph { a -> b }", "diagram", "dot").preview_meta->diagram_kind, "graphviz");
    EXPECT_FALSE(read(" \n", "diagram").title);
}

// A bare "##" is no heading. Closing hashes are stripped, each heading is cut to 80 characters and
// the list stops at 24. With the long heading at index 0, H1 lands at index 1 and H23 at index 23.
TEST(TextReader, MarkdownHeadingsTitleAndPages) {
    const auto intro = read("##\n## Intro\nbody text", "document", "markdown");
    EXPECT_EQ(intro.preview_meta->headings, (std::vector<string>{"Intro"}));
    EXPECT_EQ(intro.title, "Intro");

    string many;
    for (int i = 1; i <= 30; ++i) many += "# H" + std::to_string(i) + "\n";
    many = "  ### " + string(100, 'x') + " ###\n" + many;
    const auto capped = read(many, "document");
    ASSERT_TRUE(capped.preview_meta->headings);
    const auto& headings = *capped.preview_meta->headings;
    ASSERT_EQ(headings.size(), 24u);
    EXPECT_EQ(headings[0], string(80, 'x'));
    EXPECT_EQ(headings[23], "H23");
    EXPECT_EQ(capped.title, string(60, 'x'));

    // Without headings the list stays unset and the first line with text serves as the title.
    const auto plain = read("\n\n   First line of prose  \nsecond", "document");
    EXPECT_FALSE(plain.preview_meta->headings);
    EXPECT_EQ(plain.title, "First line of prose");

    auto words = [](int n) {
        string text;
        for (int i = 0; i < n; ++i) text += "w ";
        return text;
    };
    // A page is 400 words rounded up, so 401 words need a second one, and an empty document still
    // has one page.
    EXPECT_EQ(read(words(401), "document").page_count, 2u);
    EXPECT_EQ(read(words(400), "document").page_count, 1u);
    EXPECT_EQ(read("", "document").page_count, 1u);
}

}  // namespace
}  // namespace brevonix::media_multimodal
