#pragma once
// Prompt templates ("recipes"): kept in `vault.json` under "prompt_templates" and copied to
// one file per template in the vault folder "recipes".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

inline constexpr std::string_view kRecipesFolder = "recipes";

// A named set of slot values; keys are slot names.
struct RecipeVariablePreset {
    static constexpr std::string_view kRecordName = "RecipeVariablePreset";
    std::string id;
    std::string name;
    std::map<std::string, std::string> values;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("name", name);
        f.def("values", values);
    }
};

// A follow-up step run on every asset generated with the template. `params` is free JSON
// whose keys depend on `kind`; it is kept as given, null included.
struct RecipePostStep {
    static constexpr std::string_view kRecordName = "RecipePostStep";
    std::string id;
    std::string kind;
    std::optional<std::string> label;
    codec::json params;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("kind", kind);
        f.opt("label", label);
        f.def("params", params);
    }
};

struct PromptTemplateRecord {
    static constexpr std::string_view kRecordName = "PromptTemplateRecord";
    std::string id;
    std::string title;
    std::optional<std::string> description;
    std::string content;
    std::optional<std::string> negative_prompt;
    std::vector<std::string> tags;
    std::optional<std::string> source_asset_id;
    std::optional<std::string> reference_asset_id;
    std::optional<std::string> reference_thumb_url;
    std::optional<std::string> preferred_ratio;
    std::optional<std::string> preferred_model;
    std::optional<std::string> cover_asset_id;
    std::vector<std::string> ref_asset_ids;
    std::optional<std::string> target_provider;
    std::optional<std::string> modality;
    std::vector<std::string> channels;
    std::optional<std::string> performance_note;
    std::optional<std::string> style_kit_id;
    bool requires_subject_input = false;
    std::vector<RecipeVariablePreset> variable_presets;
    std::vector<RecipePostStep> post_steps;
    std::uint64_t usage_count = 0;
    std::uint64_t approved_output_count = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("title", title);
        f.opt("description", description);
        f.req("content", content);
        f.opt("negative_prompt", negative_prompt);
        f.def("tags", tags);
        f.opt("source_asset_id", source_asset_id);
        f.opt("reference_asset_id", reference_asset_id);
        f.opt("reference_thumb_url", reference_thumb_url);
        f.opt("preferred_ratio", preferred_ratio);
        f.opt("preferred_model", preferred_model);
        f.opt("cover_asset_id", cover_asset_id);
        f.def("ref_asset_ids", ref_asset_ids);
        f.opt("target_provider", target_provider);
        f.opt("modality", modality);
        f.def("channels", channels);
        f.opt("performance_note", performance_note);
        f.opt("style_kit_id", style_kit_id);
        f.def("requires_subject_input", requires_subject_input);
        f.def("variable_presets", variable_presets);
        f.def("post_steps", post_steps);
        f.def("usage_count", usage_count);
        f.def("approved_output_count", approved_output_count);
        f.req("created_at", created_at);
        f.req("updated_at", updated_at);
    }
};

// The changes a save makes to what the client sent: a blank id gets a new "tpl" id and
// `created_at` = now; `updated_at` = now; the display-only thumbnail link is dropped and a
// blank `reference_asset_id` becomes absent. Nothing else is touched.
void prepare_prompt_template_for_save(PromptTemplateRecord& tpl, std::int64_t now);

// Replaces the first template with exactly the same id, whole; a new one goes to the front.
void put_prompt_template_in_list(std::vector<PromptTemplateRecord>& templates, PromptTemplateRecord tpl);

// Removes every template with exactly this id.
void remove_prompt_template_from_list(std::vector<PromptTemplateRecord>& templates, std::string_view id);

// Counts one use of the first template with this id: `usage_count` + 1 and
// `approved_output_count` + `approved_delta`, both stopping at the largest value, and
// `updated_at` = now. Returns the counted template, or nullptr when the list has no such id.
PromptTemplateRecord* count_prompt_template_use(std::vector<PromptTemplateRecord>& templates, std::string_view id,
                                                std::uint64_t approved_delta, std::int64_t now);

// The vault's templates: the manifest's first (none when it cannot be read), then those of
// the "recipes" folder whose id is not blank and not already listed. Never fails.
std::vector<PromptTemplateRecord> load_merged_prompt_templates(const std::filesystem::path& vault_root);

// The asset that pictures a template: the first of `cover_asset_id`, `reference_asset_id`,
// the first `ref_asset_ids` entry and `source_asset_id` that is not blank, as stored.
std::optional<std::string> representative_asset_id(const PromptTemplateRecord& tpl);

// Gives the thumbnail link of an asset the index holds, or nothing when it does not (a
// throwing lookup counts as nothing).
using ThumbUrlLookup = std::function<std::optional<std::string>(const std::string& asset_id)>;

// Prepares templates for display: every `reference_thumb_url` is replaced by the current link
// of the representative asset (or made absent), and an absent `reference_asset_id` takes
// that asset's id when the index holds it.
void prepare_templates_for_display(std::vector<PromptTemplateRecord>& templates, const ThumbUrlLookup& thumb_url_for);

}  // namespace brevonix::models

namespace brevonix::vault {

// Writes the template's copy in "recipes" (named by its sanitised id; none when that is empty).
// A file of that name that does not read as this very template is left alone.
// Failures are ignored: `vault.json` is written next and is the authority.
void sync_recipe_sidecar(const std::filesystem::path& vault_root, const models::PromptTemplateRecord& tpl);
// Removes the copy of the template with this id, only when the file holds that template; failures
// are ignored.
void remove_recipe_sidecar(const std::filesystem::path& vault_root, std::string_view template_id);

}  // namespace brevonix::vault
