#include <gtest/gtest.h>

#include <map>
#include <string>

#include "documents/office/csv_rows.h"
#include "documents/office/spreadsheet_summary.h"
#include "documents/office/xlsx_sheets.h"
#include "documents/office/xlsx_writer.h"
#include "documents/text_markup.h"
#include "documents/xml_scanners.h"

namespace brevonix::media_extended {
namespace {

using std::string;
using Rows = std::vector<std::vector<string>>;

// A workbook as a map of part texts, read through the same interface as a zipped one.
struct TablePackage {
    std::map<string, string> parts;
    std::vector<models::SpreadsheetSheetData> read(bool* cut = nullptr) const {
        XlsxParts source;
        source.read = [this](std::string_view name) {
            const auto it = parts.find(string(name));
            return it == parts.end() ? string() : it->second;
        };
        source.entry_names = [this] {
            std::vector<string> names;
            for (const auto& [name, text] : parts) names.push_back(name);
            return names;
        };
        return read_xlsx_sheets(source, cut);
    }
};

std::uint64_t cell_bytes(const std::vector<models::SpreadsheetSheetData>& sheets) {
    std::uint64_t bytes = 0;
    for (const auto& sheet : sheets)
        for (const auto& row : sheet.rows)
            for (const auto& cell : row) bytes += cell.size();
    return bytes;
}

string sheet_xml(const string& rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; }

TEST(XmlScanners, AttributesRunsAndPlainWords) {
    const string tag = R"(<sheet name='Q&amp;A' sheetId="1" r:id="rId7"/>)";
    EXPECT_EQ(extract_attr_value(tag, "name"), "Q&A");
    EXPECT_EQ(extract_attr_value(tag, "r:id"), "rId7");
    EXPECT_EQ(extract_attr_value(tag, "id"), "rId7");  // the pattern also matches the end of r:id
    EXPECT_EQ(extract_attr_value(tag, "state"), std::nullopt);

    EXPECT_EQ(extract_all_t_text(R"(<r><t>Hel</t></r><r><t xml:space="preserve">lo &amp; </t></r><tab/><t/><a:t>x</a:t>)"),
              "Hello & ");
    EXPECT_EQ(strip_html_tags_plain("<p>Hello&amp;<b>World</b></p>"), "Hello& World");
    const string page = "<HTML><Title> </Title><title>Book <i>One</i></title><h1>Head</h1></HTML>";
    EXPECT_EQ(find_tag_inner_text(page, {"title", "h1"}), "Book One");
    EXPECT_EQ(find_tag_inner_text(page, {"h2"}), std::nullopt);
}

TEST(XmlScanners, EscapingDropsWhatXmlCannotHold) {
    EXPECT_EQ(escape_xml_str("<a & \"b\" 'c'>"), "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;");
    EXPECT_EQ(escape_xml_str(string("a\x01\tb\x1f\n\xEF\xBF\xBF" "c\xE4\xB8\xAD", 13)), "a\tb\nc\xE4\xB8\xAD");
    // Runs of plain text between the changed bytes, at either end and around other EF sequences.
    const std::pair<string, string> cases[] = {
        {"&", "&amp;"},
        {"plain", "plain"},
        {"\x02x<", "x&lt;"},
        {"\xEF\xBC\x81!\xEF\xBF\xBE", "\xEF\xBC\x81!"},  // U+FF01 kept, U+FFFE dropped
        {"a\xEF\xBF\xBE" "b\xEF\xBF", "ab\xEF\xBF"},     // a cut-off sequence is left alone
        {"x\x1f", "x"},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(escape_xml_str(given), expected) << given;
        string out = "head:";
        append_escaped_xml(out, given);
        EXPECT_EQ(out, "head:" + expected) << given;
    }
}

TEST(XlsxSheets, CellsLandInTheirColumnsAndRowsCloseUp) {
    TablePackage book;
    book.parts["xl/workbook.xml"] = R"(<workbook><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    book.parts["xl/_rels/workbook.xml.rels"] =
        R"(<Relationships><Relationship Id="rId1" Target="/xl/worksheets/data.xml"/></Relationships>)";
    book.parts["xl/sharedStrings.xml"] =
        R"(<sst><si><t>zero</t></si><si><r><t>ri</t></r><r><t xml:space="preserve">ch </t></r></si><si/><si><t>two</t></si></sst>)";
    book.parts["xl/worksheets/data.xml"] = sheet_xml(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1"><v>3.14</v></c></row>)"
        R"(<row r="2"><c r="B2" t="s"><v> +2 </v></c><c r="DQ2"><v>far</v></c></row>)"
        R"(<row r="3"><c r="A3"/><c r="B3" t="s"><v>7</v></c></row>)"
        R"(<row r="4"><c r="A4"><v></v></c></row>)"
        R"(<row r="5"><c t="b"><v>1</v></c><c t="b"><v> 0</v></c><c t="inlineStr"><is><t>in&amp;line</t></is></c><c r="b5" t="s"><v>1</v></c></row>)");
    bool cut = false;
    const auto sheets = book.read(&cut);
    EXPECT_TRUE(cut);  // DQ2 lies past the 120 columns
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, "Data");
    EXPECT_EQ(sheets[0].rows, (Rows{{"zero", "", "3.14"}, {"", "two", ""}, {"", "7", ""}, {"TRUE", "rich ", "in&line"}}));
}

TEST(XlsxSheets, LimitsOfRowsAndColumns) {
    string rows;
    for (int r = 1; r <= 5001; ++r) rows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
    string wide = "<row>";
    for (int c = 0; c < 130; ++c) wide += "<c><v>x</v></c>";
    wide += "</row>";
    TablePackage book;
    book.parts["xl/worksheets/sheet1.xml"] = sheet_xml(rows);
    book.parts["xl/worksheets/sheet2.xml"] = sheet_xml(wide);
    bool cut = false;
    const auto sheets = book.read(&cut);
    EXPECT_TRUE(cut);
    ASSERT_EQ(sheets.size(), 2u);
    ASSERT_EQ(sheets[0].rows.size(), 5000u);
    EXPECT_EQ(sheets[0].rows.back(), std::vector<string>{"5000"});
    EXPECT_EQ(sheets[1].rows.at(0).size(), 120u);
}

TEST(XlsxSheets, TruncationIsToldWhereAValueWasLeftOut) {
    const auto row_of = [](int cells, const string& last) {
        string row = "<row>";
        for (int c = 1; c < cells; ++c) row += "<c><v>x</v></c>";
        return row + "<c>" + last + "</c></row>";
    };
    string full;
    for (int r = 0; r < 5000; ++r) full += row_of(1, "<v>1</v>");
    const string workbook_of_two =
        R"(<workbook><sheets><sheet name="A" r:id="r1"/><sheet name="B" r:id="r2"/></sheets></workbook>)";
    const string rels = R"(<Relationships><Relationship Id="r1" Target="worksheets/a.xml"/>)"
                        R"(<Relationship Id="r2" Target="worksheets/b.xml"/></Relationships>)";
    struct Case {
        const char* name;
        std::map<string, string> parts;
        bool truncated;
    };
    const Case cases[] = {
        {"5000 rows and blank ones after", {{"xl/worksheets/sheet1.xml", sheet_xml(full + "<row><c/></row><row/>")}},
         false},
        {"a 5001st row", {{"xl/worksheets/sheet1.xml", sheet_xml(full + row_of(1, "<v>2</v>"))}}, true},
        {"a value in the 121st column", {{"xl/worksheets/sheet1.xml", sheet_xml(row_of(121, "<v>y</v>"))}}, true},
        {"an empty 121st column", {{"xl/worksheets/sheet1.xml", sheet_xml(row_of(121, "<v></v>"))}}, false},
        {"a sheet part that reads as nothing",
         {{"xl/workbook.xml", workbook_of_two}, {"xl/_rels/workbook.xml.rels", rels},
          {"xl/worksheets/a.xml", sheet_xml(row_of(1, "<v>1</v>"))}},
         true},
    };
    for (const Case& c : cases) {
        bool truncated = !c.truncated;
        (void)TablePackage{c.parts}.read(&truncated);
        EXPECT_EQ(truncated, c.truncated) << c.name;
    }
    // The row walk still stops at the limit when nobody asks.
    const TablePackage longer{{{"xl/worksheets/sheet1.xml", sheet_xml(full + row_of(1, "<v>2</v>"))}}};
    EXPECT_EQ(longer.read()[0].rows.size(), 5000u);
}

// A few kilobytes of package can name one long shared string in every cell of a full grid, or
// list more sheets than anyone reads: what comes back stays within the workbook's bounds.
TEST(XlsxSheets, WorkbookBoundsHoldAgainstRepeatedStringsAndManySheets) {
    string grid;
    for (int r = 0; r < 50; ++r) {
        grid += "<row>";
        for (int c = 0; c < 120; ++c) grid += R"(<c t="s"><v>0</v></c>)";
        grid += "</row>";
    }
    TablePackage repeated;
    // "é" is two bytes: the cell limit is odd, so the cut must step back to a whole character.
    string long_text;
    for (int i = 0; i < 600'000; ++i) long_text += "\xC3\xA9";
    repeated.parts["xl/sharedStrings.xml"] = "<sst><si><t>" + long_text + "</t></si></sst>";
    repeated.parts["xl/worksheets/sheet1.xml"] = sheet_xml(grid);
    repeated.parts["xl/worksheets/sheet2.xml"] = sheet_xml(grid);
    bool cut = false;
    const auto sheets = repeated.read(&cut);
    EXPECT_TRUE(cut);
    ASSERT_EQ(sheets.size(), 2u);
    ASSERT_FALSE(sheets[0].rows.empty());
    EXPECT_EQ(sheets[0].rows[0][0].size(), kMaxCellBytes - 1);
    EXPECT_EQ(sheets[0].rows[0][0].substr(0, 4), "\xC3\xA9\xC3\xA9");
    EXPECT_LE(cell_bytes(sheets), kMaxWorkbookCellBytes);
    EXPECT_GT(cell_bytes(sheets), kMaxWorkbookCellBytes - 120 * kMaxCellBytes);
    EXPECT_TRUE(sheets[1].rows.empty());

    // One column named again and again costs each time it is read, not only what is kept.
    string same_column = "<row>";
    for (int c = 0; c < 100'000; ++c) same_column += R"(<c r="A1" t="s"><v>0</v></c>)";
    TablePackage overwritten;
    overwritten.parts["xl/sharedStrings.xml"] = repeated.parts["xl/sharedStrings.xml"];
    overwritten.parts["xl/worksheets/sheet1.xml"] = sheet_xml(same_column + "</row>");
    cut = false;
    EXPECT_TRUE(overwritten.read(&cut)[0].rows.empty());
    EXPECT_TRUE(cut);

    // Short cells run into the cell count instead: a later sheet is listed without rows.
    string ones;
    for (int r = 0; r < 5000; ++r) {
        ones += "<row>";
        for (int c = 0; c < 120; ++c) ones += "<c><v>1</v></c>";
        ones += "</row>";
    }
    TablePackage full;
    for (int k = 1; k <= 3; ++k) full.parts["xl/worksheets/sheet" + std::to_string(k) + ".xml"] = sheet_xml(ones);
    cut = false;
    const auto grids = full.read(&cut);
    EXPECT_TRUE(cut);
    ASSERT_EQ(grids.size(), 3u);
    EXPECT_EQ(grids[0].rows.size(), 5000u);
    EXPECT_EQ(grids[1].rows.size(), (kMaxWorkbookCells - 600'000) / 120);
    EXPECT_TRUE(grids[2].rows.empty());

    // Sheets past the limit are not listed, from the workbook part or from the entry names;
    // a sheet name is cut to its limit.
    string listed = "<workbook><sheets>";
    for (std::size_t k = 0; k < kMaxWorkbookSheets + 50; ++k)
        listed += "<sheet name=\"" + (k == 0 ? string(400, 'n') : "s" + std::to_string(k)) + "\"/>";
    TablePackage many;
    many.parts["xl/workbook.xml"] = listed + "</sheets></workbook>";
    cut = false;
    const auto named = many.read(&cut);
    EXPECT_TRUE(cut);
    ASSERT_EQ(named.size(), kMaxWorkbookSheets);
    EXPECT_EQ(named[0].name, string(kMaxSheetNameBytes, 'n'));
    EXPECT_EQ(named.back().name, "s" + std::to_string(kMaxWorkbookSheets - 1));
    TablePackage loose;
    for (std::size_t k = 1; k <= kMaxWorkbookSheets + 1; ++k)
        loose.parts["xl/worksheets/sheet" + std::to_string(k) + ".xml"] = sheet_xml("");
    EXPECT_EQ(loose.read().size(), kMaxWorkbookSheets);
}

TEST(XlsxSheets, SheetListAndItsFallbacks) {
    // Without a workbook part the worksheet entries are taken by number, not by name.
    TablePackage loose;
    for (const char* name : {"xl/worksheets/sheet10.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet01.xml",
                             "xl/worksheets/sheetx.xml"})
        loose.parts[name] = sheet_xml("<row><c><v>" + string(name) + "</v></c></row>");
    const auto sheets = loose.read();
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "Sheet1");
    EXPECT_EQ(sheets[1].name, "Sheet2");
    EXPECT_EQ(sheets[2].name, "Sheet10");
    EXPECT_EQ(sheets[2].rows[0][0], "xl/worksheets/sheet10.xml");

    // Absolute and workbook-relative targets name the same part; an unnamed third sheet with an
    // unknown relationship falls back to sheet3.xml.
    TablePackage book;
    book.parts["xl/workbook.xml"] =
        R"(<workbook><sheets><sheet name="A" r:id="r1"/><sheet name='B' r:id="r2"/><sheet r:id="r9"/></sheets></workbook>)";
    book.parts["xl/_rels/workbook.xml.rels"] =
        R"(<Relationships><Relationship Id="r1" Target="/xl/worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="r2" Target="worksheets/sheet1.xml"/></Relationships>)";
    book.parts["xl/worksheets/sheet1.xml"] = sheet_xml("<row><c><v>one</v></c></row>");
    book.parts["xl/worksheets/sheet3.xml"] = sheet_xml("<row><c><v>three</v></c></row>");
    bool cut = true;
    const auto listed = book.read(&cut);
    EXPECT_FALSE(cut);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].rows, listed[1].rows);
    EXPECT_EQ(listed[1].name, "B");
    EXPECT_EQ(listed[2].name, "Sheet3");
    EXPECT_EQ(listed[2].rows, (Rows{{"three"}}));

    EXPECT_EQ(TablePackage{}.read(), (std::vector<models::SpreadsheetSheetData>{{"Sheet1", {}}}));
}

TEST(XlsxWriter, NumbersStringsAndColumns) {
    struct Case {
        string text;
        bool number;
    };
    for (const Case& c : std::vector<Case>{{"12", true},    {"-3.5", true},  {"1e5", true},   {"+7", true},
                                           {"0", true},     {"007", false},  {"0.5", false},  {"1e400", false},
                                           {"inf", false},  {"NaN", false},  {"12 ", false},  {" ", false},
                                           {"1e", false},   {"1.2.3", false}, {"-", false},   {"1e-400", true}})
        EXPECT_EQ(is_plain_number(c.text), c.number) << c.text;
    EXPECT_EQ(column_letters(0), "A");
    EXPECT_EQ(column_letters(25), "Z");
    EXPECT_EQ(column_letters(26), "AA");
    EXPECT_EQ(column_letters(701), "ZZ");
    EXPECT_EQ(column_letters(702), "AAA");
}

TEST(XlsxWriter, SheetNamesAreCleanedAndUnique) {
    const std::vector<models::SpreadsheetSheetData> sheets{
        {"Q1/Q2: [plan]*", {}}, {string(40, 'n'), {}}, {"   ", {}}, {"Data", {}}, {"data", {}}, {"Data", {}}};
    EXPECT_EQ(written_sheet_names(sheets),
              (std::vector<string>{"Q1Q2 plan", string(31, 'n'), "Sheet3", "Data", "data (2)", "Data (3)"}));
}

TEST(XlsxWriter, PartsReadBackAsWritten) {
    const std::vector<models::SpreadsheetSheetData> sheets{
        {"Plan", {{"", "x"}, {"12", "<a&b> \"q\" 'z'", " lead"}, {}, {"007", "", "9"}}}, {"Plan", {}}};
    const auto parts = xlsx_package_parts(sheets);
    ASSERT_EQ(parts.size(), 6u);
    EXPECT_EQ(parts[0].first, "[Content_Types].xml");
    EXPECT_EQ(parts[4].first, "xl/worksheets/sheet1.xml");
    const string& sheet1 = parts[4].second;
    EXPECT_NE(sheet1.find(R"(<row r="1"><c r="B1" t="inlineStr"><is><t xml:space="preserve">x</t></is></c></row>)"),
              string::npos);
    EXPECT_NE(sheet1.find(R"(<c r="A2"><v>12</v></c>)"), string::npos);
    EXPECT_NE(sheet1.find("&lt;a&amp;b&gt; &quot;q&quot; &apos;z&apos;"), string::npos);
    EXPECT_NE(sheet1.find(R"(<row r="3"></row>)"), string::npos);

    TablePackage book;
    for (const auto& [name, text] : parts) book.parts[name] = text;
    const auto back = book.read();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "Plan");
    EXPECT_EQ(back[1].name, "Plan (2)");
    // Rows without a value are dropped on reading; the others come back cell for cell.
    EXPECT_EQ(back[0].rows, (Rows{{"", "x", ""}, {"12", "<a&b> \"q\" 'z'", " lead"}, {"007", "", "9"}}));

    const auto empty = xlsx_package_parts({});
    EXPECT_NE(empty[2].second.find(R"(<sheet name="Sheet1" sheetId="1" r:id="rId1"/>)"), string::npos);
    EXPECT_NE(empty[4].second.find(R"(<sheetData><row r="1"></row></sheetData>)"), string::npos);
}

TEST(CsvRows, QuotingAndLineEnds) {
    EXPECT_EQ(parse_csv_tsv_rows("\xEF\xBB\xBF" "a,\"b,c\",\"\"\"hi\"\"\"", ','), (Rows{{"a", "b,c", "\"hi\""}}));
    EXPECT_EQ(parse_csv_tsv_rows("\"line\nbreak\",x\n\"ab\"c,ab\"c", ','), (Rows{{"line\nbreak", "x"}, {"abc", "ab\"c"}}));
    const Rows expected{{"a", "b"}, {"c", "d"}};
    for (const char* text : {"a,b\nc,d", "a,b\r\nc,d\r\n", "a,b\rc,d\r"}) EXPECT_EQ(parse_csv_tsv_rows(text, ','), expected);
    EXPECT_EQ(parse_csv_tsv_rows("a,b\n\nc", ','), (Rows{{"a", "b"}, {"", ""}, {"c", ""}}));
    EXPECT_EQ(parse_csv_tsv_rows("a\tb,c\n \t \n\t\n", '\t'), (Rows{{"a", "b,c"}}));
    EXPECT_TRUE(parse_csv_tsv_rows("\n  \n", ',').empty());
    EXPECT_EQ(parse_csv_tsv_rows("\"open\nto the end", ','), (Rows{{"open\nto the end"}}));
}

TEST(CsvRows, LimitsAndWriting) {
    string wide;
    for (int i = 0; i < 150; ++i) wide += (i ? "," : "") + std::to_string(i);
    string tall = wide + "\n";
    for (int i = 0; i < 6000; ++i) tall += "r\n";
    const Rows rows = parse_csv_tsv_rows(tall, ',');
    ASSERT_EQ(rows.size(), 5000u);
    EXPECT_EQ(rows[0].size(), 120u);
    EXPECT_EQ(rows[0].back(), "119");
    EXPECT_EQ(rows[1].size(), 120u);

    // Whether the text held more than the rows: values past either limit, not blanks.
    struct Cut {
        const char* name;
        string text;
        bool truncated;
    };
    string five_thousand;
    for (int i = 0; i < 5000; ++i) five_thousand += "r\n";
    const Cut cuts[] = {
        {"tall", tall, true},
        {"wide", wide, true},
        {"at the limits", five_thousand + "\n , \r\n\"\"", false},
        {"one row more", five_thousand + "last", true},
        {"empty cells past the columns", "a" + string(200, ','), false},
    };
    for (const Cut& c : cuts) {
        bool truncated = !c.truncated;
        (void)parse_csv_tsv_rows(c.text, ',', &truncated);
        EXPECT_EQ(truncated, c.truncated) << c.name;
    }

    const Rows out{{"a", "b,c", "say \"x\""}, {"", " lead", "line\nbreak"}};
    EXPECT_EQ(write_csv_tsv_string(out, ','), "a,\"b,c\",\"say \"\"x\"\"\"\n, lead,\"line\nbreak\"");
    EXPECT_EQ(write_csv_tsv_string(out, '\t'), "a\tb,c\t\"say \"\"x\"\"\"\n\t lead\t\"line\nbreak\"");
    EXPECT_EQ(parse_csv_tsv_rows(write_csv_tsv_string(out, ','), ','), out);
}

TEST(SpreadsheetSummary, TextCountsAndPreviewFacts) {
    const auto empty = summarize_spreadsheet_sheets({{"CSV", {}}});
    EXPECT_EQ(empty.extracted_text, "[Sheet: CSV]");
    EXPECT_EQ(empty.page_count, 1u);
    ASSERT_TRUE(empty.preview_meta && empty.preview_meta->sheets);
    EXPECT_EQ(empty.preview_meta->line_count, 0u);
    EXPECT_EQ((*empty.preview_meta->sheets)[0].col_count, 0u);

    Rows tall;
    for (int r = 0; r < 300; ++r) {
        std::vector<string> row(40, "");
        row[0] = "r" + std::to_string(r);
        row[39] = r == 0 ? "last" : "";
        row[1] = r == 1 ? "  " : "";
        tall.push_back(row);
    }
    const auto big = summarize_spreadsheet_sheets({{"Big", tall}, {"Small", {{"a", "b"}}}});
    const auto& meta = *big.preview_meta;
    ASSERT_EQ(meta.sheets->size(), 2u);
    const auto& first = (*meta.sheets)[0];
    EXPECT_EQ(first.row_count, 300u);
    EXPECT_EQ(first.col_count, 40u);
    EXPECT_EQ(first.headers.size(), 12u);
    EXPECT_EQ(first.sample_rows.size(), 6u);
    EXPECT_EQ(first.sample_rows[0][1], "  ");
    EXPECT_EQ(meta.line_count, 301u);
    EXPECT_EQ(big.page_count, 2u);
    const string& text = *big.extracted_text;
    EXPECT_TRUE(text.starts_with("[Sheet: Big]\nr0 | last\nr1\nr2\n"));
    EXPECT_NE(text.find("\nr199\n[Sheet: Small]\na | b"), string::npos);
    EXPECT_EQ(text.find("r200"), string::npos);
}

TEST(SpreadsheetSummary, PreviewFactsStaySmallForLongCellsAndManySheets) {
    const string wide(1'000, 'w');
    std::vector<models::SpreadsheetSheetData> sheets;
    for (int k = 0; k < 100; ++k) sheets.push_back({"S" + std::to_string(k), Rows(8, std::vector<string>(12, wide))});
    const auto summary = summarize_spreadsheet_sheets(sheets);
    EXPECT_EQ(summary.page_count, 100u);
    EXPECT_EQ(summary.word_count, 100u * (2 + 8 * 12));  // "[Sheet:", "Sk]" and every cell
    EXPECT_EQ(summary.extracted_text->size(), media_multimodal::kMaxExtractedTextBytes);
    EXPECT_EQ(summary.preview_meta->line_count, 800u);
    const auto& metas = *summary.preview_meta->sheets;
    ASSERT_EQ(metas.size(), 64u);
    std::size_t shown = 0;
    for (const auto& meta : metas) {
        EXPECT_EQ(meta.row_count, 8u);
        for (const auto& cell : meta.headers) shown += cell.size();
        for (const auto& row : meta.sample_rows)
            for (const auto& cell : row) shown += cell.size();
    }
    EXPECT_EQ(metas[0].headers.at(0), string(200, 'w'));
    // 64 KiB of shown cells: the first three sheets give all 7 rows of 12 cells of 200 bytes,
    // the fourth stops after the row that spends the budget and the rest keep their sizes only.
    EXPECT_LE(shown, 65'536u + 12 * 200);
    EXPECT_GE(shown, 65'536u);
    EXPECT_TRUE(metas.back().headers.empty());
    EXPECT_EQ(metas.back().col_count, 12u);
}

}  // namespace
}  // namespace brevonix::media_extended
