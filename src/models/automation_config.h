#pragma once
// A vault's automatic-organising settings, kept in `vault.json` under "automation".
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

// A user's keyword rule. Keywords and tags are stored exactly as the front end sent them;
// the organiser trims and lower-cases them when it matches.
struct AutomationRule {
    static constexpr std::string_view kRecordName = "AutomationRule";
    std::string id;
    std::string name;
    bool enabled = false;
    std::vector<std::string> keywords;
    std::optional<std::string> target_project_id;
    std::optional<std::string> target_category_id;
    std::vector<std::string> add_tags;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.req("enabled", enabled);
        f.req("keywords", keywords);
        f.opt("target_project_id", target_project_id);
        f.opt("target_category_id", target_category_id);
        f.req("add_tags", add_tags);
    }
};

// Every key is required when the block is present; the member initialisers are the value
// a manifest without the block (or an unreadable manifest) stands for.
struct AutomationConfig {
    static constexpr std::string_view kRecordName = "AutomationConfig";
    bool auto_tag = true;
    bool auto_categorize = true;
    std::vector<AutomationRule> rules;

    template <class F>
    void fields(F& f) {
        f.req("auto_tag", auto_tag);
        f.req("auto_categorize", auto_categorize);
        f.req("rules", rules);
    }
};

}  // namespace brevonix::models
