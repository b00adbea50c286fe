/*
 * Tests writing and reading spreadsheets, patching slide text in a presentation, and pulling
 * pictures out of a document. The packages are built in memory with libzip, handed to the code
 * under test, and judged in two ways: by the text of single entries and by the raw central
 * directory, which shows entry order, compression method and timestamps. The error tests expect an
 * AppError whose message starts with a fixed Chinese prefix; what follows the prefix is left open.
 */
#include <zip.h>

#include <gtest/gtest.h>

#include <cstring>

#include "common/errors.h"
#include "media/docx_images.h"
#include "media/office_spreadsheet.h"
#include "media/pptx_patch.h"
#include "media/zip_fixture.h"
#include "support/temp_dir.h"

namespace brevonix::media_extended {
namespace {

using std::string;
using testing::ZipEntries;

// What the central directory records of each entry, in order.
struct CentralEntry {
    string name;
    std::uint16_t method;
    std::uint16_t dos_time;
    // DOS packing: day in bits 0-4, month in bits 5-8, years since 1980 above. The expected 0x0021
    // is therefore day 1, month 1, year 0, that is 1 January 1980.
    std::uint16_t dos_date;
};

// Reads a little-endian 16-bit number; bytes 21 00 give 0x0021. The casts to unsigned char matter
// where char is signed, since a byte such as 0xff would otherwise extend its sign over the high
// half. The caller must keep at + 1 inside the string.
std::uint16_t le16(const string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Reads the bytes directly instead of asking libzip, so the tests see what was really written, in
// the order it was written.
std::vector<CentralEntry> central_entries(const string& zip) {
    std::vector<CentralEntry> out;
    // A central header starts with this signature; the search resumes 4 bytes on, just behind it.
    for (std::size_t at = zip.find("PK\x01\x02"); at != string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        // Offsets within the fixed 46-byte header: method at 10, time at 12, date at 14, name
        // length at 28. The name follows the header directly.
        const std::size_t name_len = le16(zip, at + 28);
        out.push_back({zip.substr(at + 46, name_len), le16(zip, at + 10), le16(zip, at + 12), le16(zip, at + 14)});
    }
    return out;
}

// Entries with a chosen compression each (true: stored).
string zip_with_methods(const std::vector<std::tuple<string, string, bool>>& entries) {
    testing::TempDir dir;
    const auto path = dir / "m.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data, stored] : entries) {
        // The last argument 0 leaves the buffer with the caller, and libzip does not read it until
        // zip_close. The loop therefore binds by reference to entries that outlive the archive; a
        // copy local to the loop body would be gone by then.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The file is written here, so it can be read back only after this call, and before dir goes
    // out of scope.
    zip_close(archive);
    return testing::read_file(path);
}

// The inflated text of one entry of an archive in memory.
string entry_text(const string& zip, const string& name) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    // Once opened, the archive owns the source, so there is no separate release. The source still
    // points into zip, which has to outlive it.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) return "<no archive>";
    zip_stat_t st;
    string out;
    if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
        // st.size is the uncompressed size, so one read fills the string whether the entry was
        // stored or deflated.
        out.resize(st.size);
        zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
        zip_fread(file, out.data(), out.size());
        zip_fclose(file);
    } else {
        // Missing entries and archives come back as marker texts, which then show up in the
        // message of the failed comparison.
        out = "<missing>";
    }
    // Closes without writing anything back, as the archive was only read.
    zip_discard(archive);
    return out;
}

// Cells are plain text in both directions: "007" keeps its zeros, and quotes, ampersands and angle
// brackets have to survive the XML escaping.
TEST(OfficeSpreadsheet, WorkbookWrittenReadsBackEqual) {
    const std::vector<models::SpreadsheetSheetData> sheets{
        {"收入", {{"月份", "金额"}, {"1月", "12.5"}, {"2月", "-3"}}}, {"Notes", {{"a \"quoted\" & <tagged>", "007"}}}};
    const string bytes = write_xlsx_bytes(sheets);
    EXPECT_EQ(parse_xlsx_sheets(bytes), sheets);
    const auto entries = central_entries(bytes);
    // Four fixed parts plus one worksheet for each of the two sheets.
    ASSERT_EQ(entries.size(), 6u);
    const std::vector<string> names{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                    "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << names[i];
        // The fixed date keeps the clock out of the output.
        EXPECT_EQ(entries[i].dos_date, 0x0021) << names[i];
        EXPECT_EQ(entries[i].dos_time, 0) << names[i];
    }
}

TEST(OfficeSpreadsheet, ContainerErrorsAndEmptyArchives) {
    try {
        (void)parse_xlsx_sheets("plain text, no archive");
        // FAIL returns from the test, so the checks below the catch block do not run after it.
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(string(e.what()).starts_with("无法打开 XLSX 压缩容器: ")) << e.what();
        EXPECT_GT(std::strlen(e.what()), string("无法打开 XLSX 压缩容器: ").size());
    }
    // The smallest valid archive: an end record of 4 signature bytes and 18 zero bytes, with no
    // entries. It reads as one empty sheet named Sheet1 instead of raising an error.
    const string empty_zip("PK\x05\x06" + string(18, '\0'));
    EXPECT_EQ(parse_xlsx_sheets(empty_zip), (std::vector<models::SpreadsheetSheetData>{{"Sheet1", {}}}));
    // The analysis swallows the error that parse_xlsx_sheets throws for the same kind of input,
    // and leaves its fields unset.
    EXPECT_FALSE(analyze_spreadsheet_bytes("no archive", "xlsx").preview_meta);
    EXPECT_FALSE(analyze_spreadsheet_bytes("no archive", "xlsx").page_count);
}

// The same text is split on tabs for tsv and on commas for txt, so "a\tb,c" gives the cells a and
// "b,c" in one case and "a\tb" and c in the other.
TEST(OfficeSpreadsheet, SummaryChoosesTheReaderByExtension) {
    const auto tsv = analyze_spreadsheet_bytes("a\tb,c\n1\t2", "tsv");
    EXPECT_EQ(tsv.extracted_text, "[Sheet: TSV]\na | b,c\n1 | 2");
    const auto csv = analyze_spreadsheet_bytes("a\tb,c\n1\t2", "txt");
    EXPECT_EQ(csv.extracted_text, "[Sheet: CSV]\na\tb | c\n1\t2");
    EXPECT_EQ(analyze_spreadsheet_bytes("", "csv").extracted_text, "[Sheet: CSV]");
    const auto book = analyze_spreadsheet_bytes(write_xlsx_bytes({{"S", {{"x", "1"}}}}), "xlsx");
    EXPECT_EQ(book.extracted_text, "[Sheet: S]\nx | 1");
}

// A slide: a title shape and a body of three paragraphs, a slide-number field and a year.
const string kSlide =
    R"(<p:sld><p:cSld><p:spTree>)"
    R"(<p:sp><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en"/><a:t>Old title</a:t></a:r></a:p></p:txBody></p:sp>)"
    R"(<p:sp><p:txBody><a:p><a:pPr lvl="1"/><a:r><a:rPr b="1"/><a:t>a</a:t></a:r><a:r><a:rPr i="1"/><a:t xml:space="preserve">!</a:t></a:r></a:p>)"
    R"(<a:p><a:r><a:t>b</a:t></a:r></a:p><a:p><a:r><a:t>c</a:t></a:r></a:p><a:p/></p:txBody></p:sp>)"
    R"(<p:sp><p:txBody><a:p><a:fld type="slidenum"><a:t>12</a:t></a:fld></a:p><a:p><a:r><a:t>2024</a:t></a:r></a:p></p:txBody></p:sp>)"
    R"(</p:spTree></p:cSld></p:sld>)";
const string kNotes =
    R"(<p:notes><p:txBody><a:p><a:r><a:t>old one</a:t></a:r></a:p><a:p><a:r><a:t>old two</a:t></a:r></a:p></p:txBody></p:notes>)";

// slide3 comes before slide1 and the two are compressed differently, so a rewrite that sorts or
// recompresses entries is noticed. Both slides hold the same text, which shows that an edit
// reaches the numbered slide alone.
string deck() {
    return zip_with_methods({{"[Content_Types].xml", "<Types/>", false},
                             {"ppt/slides/", "", true},
                             {"ppt/slides/slide3.xml", kSlide, false},
                             {"ppt/slides/_rels/slide3.xml.rels", "<Relationships/>", false},
                             {"ppt/notesSlides/notesSlide3.xml", kNotes, false},
                             {"ppt/slides/slide1.xml", kSlide, true},
                             {"ppt/media/image1.png", string(300, 'p'), true}});
}

// The index is the number in the slide's file name. Absent notes and blank notes are different
// inputs, though both leave the notes page alone.
models::SlideTextEditItem edit(std::uint32_t index, string title, std::vector<string> bullets,
                               std::optional<string> notes = std::nullopt) {
    return {index, std::move(title), std::move(bullets), std::move(notes)};
}

TEST(PptxPatch, TitleAndBulletsReplaceParagraphsInOrder) {
    // Two edits name slide 3 and the later one wins. Its bullets x and y replace "a!" and b; c
    // stays because the bullets have run out.
    const string out = patch_pptx_slides_bytes(deck(), {edit(3, "ignored", {}), edit(3, "T", {"x", "y"})});
    const string slide = entry_text(out, "ppt/slides/slide3.xml");
    EXPECT_NE(slide.find(R"(<a:r><a:rPr lang="en"/><a:t>T</a:t></a:r>)"), string::npos) << slide;
    // The first run takes the text, the later one is emptied, both property blocks stay.
    EXPECT_NE(slide.find(R"(<a:pPr lvl="1"/><a:r><a:rPr b="1"/><a:t>x</a:t></a:r><a:r><a:rPr i="1"/><a:t xml:space="preserve"></a:t></a:r>)"),
              string::npos);
    EXPECT_NE(slide.find("<a:t>y</a:t>"), string::npos);
    EXPECT_NE(slide.find("<a:t>c</a:t>"), string::npos);
    EXPECT_NE(slide.find("<a:t>12</a:t>"), string::npos);
    EXPECT_NE(slide.find("<a:t>2024</a:t>"), string::npos);  // no text left for it
    EXPECT_EQ(entry_text(out, "ppt/slides/slide1.xml"), kSlide);
    EXPECT_EQ(entry_text(out, "ppt/notesSlides/notesSlide3.xml"), kNotes);
}

// x, y and z fill the three body paragraphs, the slide number field is passed over, and 2025
// replaces the 2024 paragraph. The blank bullet is dropped, and the last one finds no paragraph
// left, so it is appended as a new one with its markup characters escaped.
TEST(PptxPatch, SurplusBulletsYearsAndNotes) {
    const string out = patch_pptx_slides_bytes(
        deck(), {edit(3, "T", {"x", "y", "z", "2025", "  ", "w & <v>"}, "\r\n first \r\n\r\n   second\r\n")});
    const string slide = entry_text(out, "ppt/slides/slide3.xml");
    EXPECT_NE(slide.find("<a:t>12</a:t>"), string::npos);
    EXPECT_NE(slide.find("<a:t>2025</a:t>"), string::npos);
    EXPECT_EQ(slide.find("2024"), string::npos);
    const string appended = "<a:p><a:r><a:t>w &amp; &lt;v&gt;</a:t></a:r></a:p></p:txBody>";
    ASSERT_NE(slide.find(appended), string::npos) << slide;
    // The closing tag is 11 characters long, so equal ends mean that the new paragraph sits at the
    // end of the last text body on the slide.
    EXPECT_EQ(slide.find(appended) + appended.size(), slide.rfind("</p:txBody>") + 11);
    EXPECT_EQ(slide.find("<a:t>  </a:t>"), string::npos);
    // Notes are split into lines, trimmed, and blank lines skipped, which leaves "first" and
    // "second" for the two old paragraphs.
    const string notes = entry_text(out, "ppt/notesSlides/notesSlide3.xml");
    EXPECT_NE(notes.find("<a:t>first</a:t>"), string::npos);
    EXPECT_NE(notes.find("<a:t>second</a:t>"), string::npos);
    // Blank notes leave the notes page as it was.
    EXPECT_EQ(entry_text(patch_pptx_slides_bytes(deck(), {edit(3, "T", {}, " \n ")}), "ppt/notesSlides/notesSlide3.xml"),
              kNotes);
}

TEST(PptxPatch, PackageKeepsOrderAndMethodsAndRefusesNonArchives) {
    const string source = deck();
    // With no edits the package is still rewritten: order, methods and contents stay, while the
    // timestamps are set to the fixed date.
    const string out = patch_pptx_slides_bytes(source, {});
    const auto before = central_entries(source);
    const auto after = central_entries(out);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].method, before[i].method) << after[i].name;
        EXPECT_EQ(after[i].dos_date, 0x0021);
        EXPECT_EQ(after[i].dos_time, 0);
    }
    EXPECT_EQ(entry_text(out, "ppt/media/image1.png"), string(300, 'p'));
    try {
        (void)patch_pptx_slides_bytes("not a zip", {});
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(string(e.what()).starts_with("无法打开源 PPTX 压缩包: ")) << e.what();
    }
}

TEST(DocxImages, TakesMediaPicturesInNameOrder) {
    testing::TempDir dir;
    // Stored rather than deflated: the over-large picture costs no compression time.
    testing::write_file(dir / "d.docx", zip_with_methods({{"word/document.xml", "<w:document/>", true},
                                                          {"word/media/image2.png", "two", true},
                                                          {"word/media/huge.png", string(std::size_t{60} << 20, 'x'), true},
                                                          {"word/media/image10.png", "ten", true},
                                                          {"WORD/MEDIA/PIC.PNG", "upper", true},
                                                          {"word/media/image1.jpeg", "one", true},
                                                          {"word/media/anim.gif", "gif", true},
                                                          {"word/media/empty.png", "", true},
                                                          {"docProps/thumbnail.png", "thumb", true}}));
    // The folder matches in either case, but sorting goes by raw bytes: capitals come before small
    // letters, "." before "0", so image1.jpeg precedes image10.png, which precedes image2.png.
    // Left out are the 60 MiB picture, the GIF, the empty file and the thumbnail outside
    // word/media.
    const auto pictures = extract_docx_embedded_images(dir / "d.docx");
    std::vector<string> names;
    for (const auto& p : pictures) names.push_back(p.file_name + "=" + p.bytes);
    EXPECT_EQ(names, (std::vector<string>{"PIC.PNG=upper", "image1.jpeg=one", "image10.png=ten", "image2.png=two"}));

    testing::write_file(dir / "t.docx", "text");
    // A file that is no archive and a path that cannot be opened have different prefixes.
    // ADD_FAILURE, unlike FAIL, lets the loop go on to the second case.
    for (const auto& [path, prefix] : {std::pair{dir / "t.docx", "无法解析 DOCX 压缩结构: "},
                                       std::pair{dir / "missing.docx", "无法打开 DOCX 文件 "}}) {
        try {
            (void)extract_docx_embedded_images(path);
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_TRUE(string(e.what()).starts_with(prefix)) << e.what();
        }
    }
}

}  // namespace
}  // namespace brevonix::media_extended
