/*
 * Runs parse_pdf_bytes over byte strings built in place and checks the page count, text, title and
 * word count it returns. The inputs are a header followed by loose fragments, not complete PDF
 * files, so each case isolates one scanning rule. Tables hold the small cases, while separate
 * tests build large inputs that cross the size limits.
 */
#include "media/pdf_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace brevonix::media_multimodal {
namespace {

using std::nullopt;
using std::optional;
using std::string;

TEST(PdfReader, NotAPdf) {
    // Four ways to miss the header: no bytes, one byte short of the eight accepted below, no
    // signature at all, and a signature that does not start at offset 0.
    for (const string& bytes : {string(), string("%PDF-1."), string("hello (World Wide) /Type /Page"),
                               string("  %PDF-1.4\n/Type /Page (Some text)")}) {
        const auto analysis = parse_pdf_bytes(bytes);
        EXPECT_FALSE(analysis.page_count) << bytes;
        EXPECT_FALSE(analysis.extracted_text) << bytes;
    }
    EXPECT_EQ(parse_pdf_bytes("%PDF-1.4").page_count, 1u);  // eight bytes are enough
}

TEST(PdfReader, PageCount) {
    struct Case {
        const char* name;
        string body;
        std::uint32_t pages;
    };
    // The first body holds three page objects; taking /Pages and /PageLabel for pages as well
    // would give 5. An implausible count is skipped, not clamped, so 49999 stands beside 60000 and
    // a number too big for 32 bits. With nothing usable the answer is 1.
    const Case cases[] = {
        {"page objects", "1 0 obj <</Type /Pages /Count 3>> 2 0 obj <</Type /Page>> 3 0 obj <</Type/Page>> "
                         "4 0 obj <</Type\r\n\t/Page/Parent 1 0 R>> <</Type /PageLabel>>",
         3},
        {"page object as the last bytes", "<</Type /Page", 1},
        {"count entries", "<</Type /Pages /Count 12>> <</Type /Pages /Count 3>>", 12},
        {"implausible count", "<</Count 60000>>", 1},
        {"largest plausible count", "/Count 49999 /Count 60000 /Count 99999999999", 49999},
        {"count of zero", "/Count 0", 1},
        {"count with line breaks", "/Count\n\n 7", 7},
        {"nothing", "no pages here", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_pdf_bytes("%PDF-1.7\n" + c.body).page_count, c.pages) << c.name;

    // /Count is read from the first 256 KiB only.
    const string late = "%PDF-1.7\n" + string(262'144, ' ') + "/Count 9";
    // The header's 9 bytes and the padding put /Count at offset 262,153, so the fallback of 1
    // comes back instead of 9.
    EXPECT_EQ(parse_pdf_bytes(late).page_count, 1u);
}

TEST(PdfReader, LiteralStrings) {
    struct Case {
        const char* name;
        string body;
        optional<string> text;
    };
    // Raw literals carry their backslashes to the parser. \101 is not decoded as an octal code:
    // the backslash and first digit go and 01 stays. Tab and line feed are kept, but a carriage
    // return rejects the whole string. Literals such as "\x01" "cd" are split because a hex escape
    // would otherwise swallow the c and d.
    const Case cases[] = {
        {"escaped parenthesis", R"((Hello \(world\)))", "Hello (world)"},
        {"nested pair", "(a (nested) pair)", "a (nested) pair"},
        {"escapes", R"((tab\there\nline \\ end\b))", "tab\there\nline \\ end"},
        {"octal escape keeps its later digits", R"((\101BC))", "01BC"},
        {"trimmed", "(   Spaced out   )", "Spaced out"},
        {"CJK", "(你好世界)", "你好世界"},
        {"punctuation", "(!!--??ab)", nullopt},
        {"carriage return", R"((ab\rcd))", nullopt},
        {"single letter", "(x)", nullopt},
        {"control character", "(ab\x01" "cd)", nullopt},
        {"C1 control", "(ab\xC2\x85" "cd)", nullopt},
        {"invalid UTF-8", "(ab\xff" "cd)", nullopt},
        {"date", "(D:20240101120000Z)", nullopt},
        {"producer", "(Adobe PDF Library 15.0)", nullopt},
        {"producer without the space", "(AdobePDF)", "AdobePDF"},
        {"hex strings are not read", "<48656c6c6f>", nullopt},
    };
    for (const Case& c : cases) {
        const auto analysis = parse_pdf_bytes("%PDF-1.4\n" + c.body);
        EXPECT_EQ(analysis.extracted_text, c.text) << c.name;
        // These texts are shorter than 60 characters, so the title is the whole text, line break
        // included.
        EXPECT_EQ(analysis.title, c.text) << c.name;
        EXPECT_EQ(analysis.page_count, 1u) << c.name;
    }
}

TEST(PdfReader, TextJoinTitleAndWords) {
    const string title(70, 'T');
    const auto analysis = parse_pdf_bytes("%PDF-1.4\n(" + title + ") Tj (x) Tj (second line 你好) Tj (D:2024)");
    EXPECT_EQ(analysis.extracted_text, title + "\nsecond line 你好");
    EXPECT_EQ(analysis.title, string(60, 'T'));
    // One for the run of T, one each for second and line, and one for each of the two Chinese
    // characters.
    EXPECT_EQ(analysis.word_count, 5u);
    EXPECT_TRUE(analysis.palette.empty());
    EXPECT_FALSE(analysis.preview_meta);
}

TEST(PdfReader, ScanLimits) {
    // A single string stops after 4,097 bytes; the rest of it is outside any string.
    const auto long_string = parse_pdf_bytes("%PDF-1.4\n(" + string(5'000, 'a') + ") (next string)");
    EXPECT_EQ(long_string.extracted_text, string(4'097, 'a') + "\nnext string");

    // Collection stops once the accepted strings reach 64 KiB.
    string many = "%PDF-1.4\n";
    for (int i = 0; i < 100; ++i) many += "(" + string(1'000, 'b') + ") ";
    const auto budget = parse_pdf_bytes(many);
    // 65 strings with a separator each make 65,065 bytes, still under the limit, so a 66th is
    // taken. The cut to 65,536 leaves 471 bytes of it, which still count as a word.
    EXPECT_EQ(budget.word_count, 66u);  // 66 strings of 1,001 bytes pass 65,536
    ASSERT_TRUE(budget.extracted_text);
    EXPECT_EQ(budget.extracted_text->size(), 65'536u);

    // Strings are looked for in the first 512 KiB only.
    const auto late = parse_pdf_bytes("%PDF-1.4\n" + string(524'288, ' ') + "(Too late)");
    EXPECT_FALSE(late.extracted_text);
    const auto open = parse_pdf_bytes("%PDF-1.4\n(Never closed but long enough");
    // The end of the input closes an open string.
    EXPECT_EQ(open.extracted_text, "Never closed but long enough");
}

}  // namespace
}  // namespace brevonix::media_multimodal
