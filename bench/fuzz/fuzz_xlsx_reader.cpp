// libFuzzer target: the workbook reader, its summary and a rewrite of what it read,
// over raw bytes or over packages made from the input.
#include <cstdlib>

#include "common/errors.h"
#include "fuzz_package.h"
#include "media/office_spreadsheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> kNames = {
        "xl/workbook.xml",          "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
        "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",   "xl/worksheets/sheet10.xml",
        "xl/worksheets/data.xml",   "[Content_Types].xml",
    };
    brevonix::fuzz::raw_or_package(data, size, kNames, [](std::string_view bytes) {
        using namespace brevonix::media_extended;
        (void)analyze_spreadsheet_bytes(bytes, "xlsx");
        try {
            const auto sheets = parse_xlsx_sheets(bytes);
            // Whatever was read writes a workbook with as many sheets.
            if (parse_xlsx_sheets(write_xlsx_bytes(sheets)).size() != sheets.size()) std::abort();
        } catch (const brevonix::AppError&) {
        }
    });
    return 0;
}
