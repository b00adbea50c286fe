#pragma once
// The one table of workflow-status words: the search language and the catalogue's status
// edits accept the same words.
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::query_dsl {

// "draft", "review", "ready" or "published" for one of their accepted words (the text is
// trimmed and fully lower-cased first); nothing for any other text.
std::optional<std::string> parse_workflow_status_word(std::string_view word);

}  // namespace brevonix::query_dsl
