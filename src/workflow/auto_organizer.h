#pragma once
// The automatic organiser every new asset passes through: it proposes tags, a project and a
// category from the asset's texts, kind, size and model under the vault's automation settings,
// by the user's keyword rules and the built-in tables. Also the text functions it is built
// from, two of which (the display title and the colour family) other parts call directly.
// Everything here is pure computation over the values handed in: safe on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/color_family.h"
#include "models/automation_config.h"
#include "models/vault_manifest.h"

namespace brevonix::automation {

struct AutoOrganizeOutcome {
    // In the order the steps added them, without byte-for-byte duplicates.
    std::vector<std::string> tags;
    // Set only by a user rule.
    std::optional<std::string> project_id;
    // Set by a user rule or by the built-in category choice.
    std::optional<std::string> category_id;
};

// The facts of one asset, borrowed from the caller for the call.
struct AutoOrganizeInput {
    std::string_view media_type;
    const std::optional<std::string>& extracted_text;
    const std::optional<std::string>& code_language;
    const std::optional<std::string>& user_prompt;
    const std::optional<std::string>& revised_prompt;
    const std::optional<std::string>& thread_context;
    const std::optional<std::string>& conversation_title;
    const std::optional<std::string>& model;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

// Never fails; the same arguments always give the same outcome. The user rules always apply;
// `auto_tag` switches on the built-in tags (kind, aspect, presentation, style, provider) and
// `auto_categorize` the built-in category choice among `categories` (read only).
AutoOrganizeOutcome run_auto_organizer_multimodal(const models::AutomationConfig& config,
                                                  const std::vector<models::CategoryRecord>& categories,
                                                  const AutoOrganizeInput& input);

// Whether `keyword` (trimmed; empty never matches) occurs in `haystack` at a place that is
// neither inside a word nor negated. A keyword of ASCII characters only that starts with an
// ASCII letter or digit needs a boundary on both sides (anything but an ASCII letter, digit or
// "_"); other keywords match as plain substrings. An occurrence is negated when the 18
// characters before it end with "no ", "not ", "without ", "avoid ", "不要", "禁止", "避免" or
// "不含", or contain "no stock ". Comparison is exact: callers lower-case both sides first.
bool contains_keyword_bounded(std::string_view haystack, std::string_view keyword);

// The text without its instruction boilerplate: lines are trimmed, empty lines and lines that
// open (in any letter case) like "please generate ", "output requirements:" and the like are
// dropped, and the rest joined with single line feeds. A text made only of such lines comes
// back whole, trimmed.
std::string strip_prompt_boilerplate(std::string_view text);

// A short readable title: the first line of the prompt, cleaned of boilerplate, heading,
// list and quote marks, emphasis and aspect-ratio lines, that keeps at least two characters;
// else the trimmed fallback when it is not blank. At most 42 characters.
std::optional<std::string> extract_clean_display_title(const std::optional<std::string>& prompt,
                                                       const std::optional<std::string>& fallback);

// The tags the organiser assigns on its own (its style and presentation tags), which a run over
// the library withdraws again where it no longer proposes them.
bool is_managed_style_tag(std::string_view tag) noexcept;

// Appends a copy of `value` unless `list` already holds an equal text.
void push_unique(std::vector<std::string>& list, std::string_view value);

}  // namespace brevonix::automation
