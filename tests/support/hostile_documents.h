#pragma once
// Small documents built to exhaust a reader: a shared string named by every cell of a full
// grid, sheets by the ten thousand, a chapter of headings a quadratic title scan would read
// again from each one, one chapter named over and over in the spine, and a deck of long slides.
// Each is well under a megabyte; read without bounds they take gigabytes or minutes.
#include <string>
#include <vector>

#include "media/epub_fixture.h"
#include "media/zip_fixture.h"

namespace brevonix::testing {

namespace hostile {

using std::string;

inline string sheet_xml(const string& rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; }

inline ZipEntries workbook(const string& sheets, const string& rels, ZipEntries parts) {
    parts.insert(parts.begin(), {"xl/_rels/workbook.xml.rels", "<Relationships>" + rels + "</Relationships>"});
    parts.insert(parts.begin(), {"xl/workbook.xml", "<workbook><sheets>" + sheets + "</sheets></workbook>"});
    parts.insert(parts.begin(), {"[Content_Types].xml", "<Types/>"});
    return parts;
}

// One string of a mebibyte in every cell of a full grid: a few kilobytes once compressed.
inline string repeated_string_workbook() {
    string row = "<row>";
    for (int c = 0; c < 120; ++c) row += R"(<c t="s"><v>0</v></c>)";
    row += "</row>";
    string rows;
    rows.reserve(row.size() * 5000);
    for (int r = 0; r < 5000; ++r) rows += row;
    return zip_bytes(workbook(R"(<sheet name="S" r:id="r1"/>)", R"(<Relationship Id="r1" Target="worksheets/s.xml"/>)",
                              {{"xl/sharedStrings.xml", "<sst><si><t>" + string(1 << 20, 'w') + "</t></si></sst>"},
                               {"xl/worksheets/s.xml", sheet_xml(rows)}}));
}

// Eighty thousand sheets, all naming one small part.
inline string many_sheets_workbook() {
    string sheets;
    for (int i = 0; i < 80'000; ++i) sheets += "<sheet name=\"S" + std::to_string(i) + "\" r:id=\"r1\"/>";
    return zip_bytes(workbook(sheets, R"(<Relationship Id="r1" Target="worksheets/s.xml"/>)",
                              {{"xl/worksheets/s.xml", sheet_xml("<row><c><v>1</v></c></row>")}}));
}

// A chapter of unclosed headings, each of which a quadratic title scan would read to the end.
inline string unclosed_headings_book() {
    string headings;
    for (int i = 0; i < 200'000; ++i) headings += "<h1>";
    return zip_bytes(epub_entries({{"ch1.xhtml", headings + "<p>end</p>"}}, "<dc:title>Heads</dc:title>"));
}

// One chapter of near a mebibyte named two hundred times in the spine.
inline string repeated_chapter_book() {
    string words;
    while (words.size() < (1u << 20) - 8192) words += "word ";
    ZipEntries entries = epub_entries({{"big.xhtml", "<p>" + words + "</p>"}}, "<dc:title>Loop</dc:title>");
    string spine;
    for (int i = 0; i < 200; ++i) spine += "<itemref idref=\"c0\"/>";
    entries[2].second = "<package><metadata><dc:title>Loop</dc:title></metadata><manifest>"
                        "<item id=\"c0\" href=\"big.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                        "<spine>" + spine + "</spine></package>";
    return zip_bytes(entries);
}

// Four hundred slides of a hundred long paragraphs, each with long notes.
inline string long_slides_deck() {
    string paragraphs;
    for (int i = 0; i < 100; ++i) paragraphs += "<a:p><a:r><a:t>" + string(1'000, 'z') + "</a:t></a:r></a:p>";
    const string slide = "<p:sld><p:cSld><p:spTree><p:sp><p:txBody>" + paragraphs + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
    const string notes = "<p:notes><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + string(5'000, 'n') +
                         "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>";
    ZipEntries entries = {{"[Content_Types].xml", "<Types/>"}};
    for (int n = 1; n <= 400; ++n) {
        entries.emplace_back("ppt/slides/slide" + std::to_string(n) + ".xml", slide);
        entries.emplace_back("ppt/notesSlides/notesSlide" + std::to_string(n) + ".xml", notes);
    }
    return zip_bytes(entries);
}

}  // namespace hostile

struct HostileDocument {
    const char* name;
    std::string bytes;
};

inline std::vector<HostileDocument> hostile_documents() {
    return {
        {"shared.xlsx", hostile::repeated_string_workbook()},
        {"sheets.xlsx", hostile::many_sheets_workbook()},
        {"headings.epub", hostile::unclosed_headings_book()},
        {"loop.epub", hostile::repeated_chapter_book()},
        {"slides.pptx", hostile::long_slides_deck()},
    };
}

}  // namespace brevonix::testing
