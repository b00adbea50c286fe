#pragma once
// New texts of one slide, named by the number N of its part "ppt/slides/slideN.xml".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::models {

struct SlideTextEditItem {
    static constexpr std::string_view kRecordName = "SlideTextEditItem";
    std::uint32_t index = 0;
    std::string title;
    std::vector<std::string> bullets;
    std::optional<std::string> notes;  // absent: the notes stay as they are

    template <class F>
    void fields(F& f) {
        f.req("index", index);
        f.req("title", title);
        f.def("bullets", bullets);
        f.opt("notes", notes);
    }
};

}  // namespace brevonix::models
