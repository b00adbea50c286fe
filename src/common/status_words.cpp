#include "common/status_words.h"

#include <array>
#include <utility>

#include "common/text.h"

namespace brevonix::query_dsl {

std::optional<std::string> parse_workflow_status_word(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kWords = {{
        {"draft", "draft"},      {"草稿", "draft"},         {"初稿", "draft"},
        {"review", "review"},    {"待审", "review"},        {"审阅", "review"},
        {"审核", "review"},      {"审阅中", "review"},      {"ready", "ready"},
        {"待发", "ready"},       {"就绪", "ready"},         {"定稿", "ready"},
        {"可交付", "ready"},     {"published", "published"}, {"已发", "published"},
        {"已发布", "published"}, {"已上线", "published"},
    }};
    const std::string folded = text::to_lower(text::trim(word));
    for (const auto& [w, status] : kWords)
        if (w == folded) return std::string(status);
    return std::nullopt;
}

}  // namespace brevonix::query_dsl
