#pragma once
// The search language of the search box, smart folders, imports and the assistant: plain
// words, quoted phrases, #tags, negation with a leading minus, "|" alternatives and
// key:value filters with English and Chinese keys. Parsing never fails: whatever is not
// understood is searched as free text, so a misspelt filter still finds the typed words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status_words.h"

namespace brevonix::query_dsl {

struct ParsedDslQuery {
    std::vector<std::string> terms;
    std::vector<std::string> excluded_terms;
    std::vector<std::string> tags;
    std::vector<std::string> excluded_tags;
    std::vector<std::vector<std::string>> tag_any_groups;
    std::vector<std::string> providers;
    std::vector<std::string> excluded_providers;
    std::vector<std::string> workflow_statuses;
    std::vector<std::string> excluded_workflow_statuses;
    std::vector<std::string> published_channels;
    std::vector<std::string> unpublished_channels;
    std::optional<std::string> media_type;
    std::optional<std::string> extension;
    std::optional<std::string> aspect;
    std::optional<std::pair<float, float>> ratio;
    std::optional<std::string> color_hex;
    std::optional<std::string> color_family;
    std::optional<std::string> sort;
    std::optional<std::int64_t> date_from;
    std::optional<std::int64_t> date_to;
    std::optional<std::uint32_t> min_pages;
    std::optional<std::uint32_t> min_duration_secs;
    std::optional<std::int32_t> min_rating;
    std::optional<std::int32_t> max_rating;
    std::optional<bool> has_psd;
    std::optional<bool> has_annotations;
    std::optional<bool> has_notes;
    std::optional<bool> untagged;
    std::optional<bool> favorite;
    std::optional<bool> hit;
};

// `now_ms` (epoch milliseconds) is the base of every relative date.
ParsedDslQuery parse_search_dsl(std::string_view text, std::int64_t now_ms);

// The query with every tag filter that names `old_name` (#name, tag:name, one alternative of
// tag:a|b, negated or not) naming `new_name` instead, quoted when it holds white space; all else
// stays byte for byte. Names are trimmed; the query comes back unchanged when either is empty
// or the new one holds a double quote or "|", which no tag filter can write.
std::string rename_tag_in_query(std::string_view query, std::string_view old_name, std::string_view new_name);

// The word parsers trim and fully lower-case their input, then compare it exactly with
// their word list.
std::optional<bool> parse_bool_word(std::string_view word);
std::optional<std::string> normalize_color_family(std::string_view word);
std::optional<std::string> parse_publish_channel_word(std::string_view word);

// "w:h", "w/h" or "w：h"; both parts finite, above 0.05 and at most 64.
std::optional<std::pair<float, float>> parse_numeric_ratio(std::string_view text);

}  // namespace brevonix::query_dsl
