#pragma once
// Tag hygiene: tags whose names differ only in case, spaces or a few symbols, and synonyms
// within one of eleven style families, each group proposed as one merge into its most-used
// tag. Only reads; the interface applies a suggestion through the tag rename-or-merge.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/list_records.h"

namespace brevonix::smart_organize {

struct TagHygieneSuggestion {
    static constexpr std::string_view kRecordName = "TagHygieneSuggestion";
    std::string canonical_tag;
    std::vector<std::string> merge_sources;
    std::int64_t total_assets = 0;
    std::string reason;  // "大小写或符号重复" or "同义标签碎片"
    template <class F>
    void fields(F& f) {
        f.req("canonical_tag", canonical_tag);
        f.req("merge_sources", merge_sources);
        f.req("total_assets", total_assets);
        f.req("reason", reason);
    }
};

// The name trimmed and lower-cased, without spaces, "#", "-", "_" and "·".
std::string tag_grouping_key(std::string_view name);

// The suggestions for a tag list as `db::list_tags` gives it (most used first, then by name):
// most assets first, equal totals by canonical tag.
std::vector<TagHygieneSuggestion> tag_hygiene_suggestions(const std::vector<db::TagRecord>& tags);

// Throws AppError with the database's text when the tags cannot be listed.
std::vector<TagHygieneSuggestion> scan_tag_hygiene(SQLite::Database& db);

}  // namespace brevonix::smart_organize
