#pragma once
// One sheet of a table as plain cell texts, as the spreadsheet readers return it and the grid
// view sends it back.
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::models {

struct SpreadsheetSheetData {
    static constexpr std::string_view kRecordName = "SpreadsheetSheetData";
    std::string name;
    std::vector<std::vector<std::string>> rows;

    template <class F>
    void fields(F& f) {
        f.req("name", name);
        f.req("rows", rows);
    }
    bool operator==(const SpreadsheetSheetData&) const = default;
};

}  // namespace brevonix::models
