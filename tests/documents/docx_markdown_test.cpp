#include "documents/docx_markdown.h"

#include <gtest/gtest.h>

#include <string>

namespace brevonix::media_extended {
namespace {

using std::string;
using Strings = std::vector<string>;

string para(const string& text, const string& props = "") {
    return "<w:p>" + (props.empty() ? "" : "<w:pPr>" + props + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">" +
           text + "</w:t></w:r></w:p>";
}
string styled(const string& style, const string& text) { return para(text, "<w:pStyle w:val=\"" + style + "\"/>"); }
string doc(const string& body) {
    return R"(<?xml version="1.0"?><w:document xmlns:w="x"><w:body>)" + body +
           "<w:sectPr><w:pgSz/></w:sectPr></w:body></w:document>";
}

TEST(DocxMarkdown, BlocksFromParagraphs) {
    const string body = styled("Title", "Report") + styled("Subtitle", "Q3") + styled("Heading2", "Results") +
                        styled("heading3", "Detail") + styled("Heading 1", "Not a heading") +
                        para("Item", "<w:numPr><w:ilvl w:val=\"2\"/></w:numPr>") +
                        "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:tab/><w:t>lo</w:t></w:r></w:p>" +
                        "<w:p><w:r><w:tab/></w:r></w:p><w:p/>" + para("R&amp;D <kept> *as is*") +
                        "<w:p w:rsidR=\"1\"><w:pPr><w:pStyle w:val='2'/></w:pPr><w:r><w:t>Quoted</w:t></w:r></w:p>";
    const DocxMarkdown out = extract_docx_structured_markdown(doc(body));
    EXPECT_EQ(out.markdown,
              "# Report\n\n## Q3\n\n## Results\n\n### Detail\n\nNot a heading\n\n- Item\n\nHello\n\n"
              "R&D <kept> *as is*\n\n## Quoted");
    EXPECT_EQ(out.headings, (Strings{"Report", "Q3", "Results", "Detail", "Quoted"}));
}

TEST(DocxMarkdown, Tables) {
    const string table =
        "<w:tbl><w:tblPr/><w:tr><w:trPr/><w:tc><w:tcPr/>" + para("Name") + "</w:tc><w:tc>" + para("Qty") +
        "</w:tc></w:tr><w:tr><w:tc>" + para("Pen|Ink") + "</w:tc></w:tr><w:tr></w:tr></w:tbl>";
    const DocxMarkdown out = extract_docx_structured_markdown(doc(para("Before") + table + para("After")));
    EXPECT_EQ(out.markdown, "Before\n\n| Name | Qty |\n| --- | --- |\n| Pen\\|Ink |  |\n\nAfter");
    EXPECT_TRUE(out.headings.empty());

    EXPECT_EQ(extract_docx_structured_markdown(doc("<w:tbl><w:tr></w:tr></w:tbl>" + para("x"))).markdown, "x");
}

TEST(DocxMarkdown, HeadingListLimits) {
    string body;
    for (int i = 1; i <= 30; ++i) body += styled("Heading1", "H" + std::to_string(i));
    body += styled("Heading2", string(100, 'y'));
    const DocxMarkdown out = extract_docx_structured_markdown(doc(body));
    ASSERT_EQ(out.headings.size(), 24u);
    EXPECT_EQ(out.headings.back(), "H24");
    EXPECT_NE(out.markdown.find("# H30\n\n## " + string(100, 'y')), string::npos);

    const DocxMarkdown wide = extract_docx_structured_markdown(doc(styled("Heading1", string(100, 'z'))));
    EXPECT_EQ(wide.headings, Strings{string(64, 'z')});
}

TEST(DocxMarkdown, BodyRangeAndDamagedInput) {
    // Without a body element the text is scanned from its first character.
    EXPECT_EQ(extract_docx_structured_markdown(para("A") + para("B")).markdown, "A\n\nB");
    // Paragraphs after the body's end are not part of it.
    EXPECT_EQ(extract_docx_structured_markdown(doc(para("In")) + para("Out")).markdown, "In");
    // An unclosed paragraph or table ends the scan with what was found.
    EXPECT_EQ(extract_docx_structured_markdown(doc(para("Kept") + "<w:p><w:r><w:t>lost")).markdown, "Kept");
    EXPECT_EQ(extract_docx_structured_markdown(doc(para("Kept") + "<w:tbl><w:tr>")).markdown, "Kept");
    // A closing body tag inside the opening one.
    EXPECT_EQ(extract_docx_structured_markdown("<w:body </w:body> >" + para("x")).markdown, "");
    EXPECT_EQ(extract_docx_structured_markdown("").markdown, "");
}

}  // namespace
}  // namespace brevonix::media_extended
