/*
 * Carries prompt templates through saving, listing, use counting and display, and keeps their
 * per-template files in step. The list functions change only the vector they are given, leaving
 * storage to the caller. Saving prepares a record before it is listed or copied to its file, since
 * preparation may assign the id both go by. Display works the other way round, filling in a
 * thumbnail link that the next save strips again.
 */
#include "models/prompt_template.h"

#include <algorithm>
#include <limits>

#include "common/ids.h"
#include "common/text.h"
#include "models/record_folder.h"
#include "models/vault_manifest.h"

namespace brevonix::models {

namespace {
// Absent, empty and whitespace-only all count as blank.
bool blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Tests against the room left, because a + b itself would wrap: with a at the maximum minus 2
    // and b = 5, 5 > 2 yields the maximum, not 2.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
}  // namespace

void prepare_prompt_template_for_save(PromptTemplateRecord& tpl, std::int64_t now) {
    if (text::trim(tpl.id).empty()) {
        // `created_at` is set only along with a new id; a record that arrives with an id keeps the
        // creation time it brought.
        tpl.id = vault::new_prefixed_id("tpl");
        tpl.created_at = now;
    }
    tpl.updated_at = now;
    // The link carries a port and a media key of one run; it is rebuilt for every display.
    tpl.reference_thumb_url.reset();
    if (tpl.reference_asset_id && blank(tpl.reference_asset_id)) tpl.reference_asset_id.reset();
}

void put_prompt_template_in_list(std::vector<PromptTemplateRecord>& templates, PromptTemplateRecord tpl) {
    auto same = std::find_if(templates.begin(), templates.end(), [&](const auto& t) { return t.id == tpl.id; });
    if (same != templates.end()) {
        *same = std::move(tpl);
    } else {
        // Insertion shifts the elements, so pointers from count_prompt_template_use must not be
        // kept across this call.
        templates.insert(templates.begin(), std::move(tpl));
    }
}

void remove_prompt_template_from_list(std::vector<PromptTemplateRecord>& templates, std::string_view id) {
    std::erase_if(templates, [&](const auto& t) { return t.id == id; });
}

PromptTemplateRecord* count_prompt_template_use(std::vector<PromptTemplateRecord>& templates, std::string_view id,
                                                std::uint64_t approved_delta, std::int64_t now) {
    auto it = std::find_if(templates.begin(), templates.end(), [&](const auto& t) { return t.id == id; });
    if (it == templates.end()) return nullptr;
    it->usage_count = saturating_add(it->usage_count, 1);
    it->approved_output_count = saturating_add(it->approved_output_count, approved_delta);
    it->updated_at = now;
    return &*it;
}

std::vector<PromptTemplateRecord> load_merged_prompt_templates(const std::filesystem::path& vault_root) {
    std::vector<PromptTemplateRecord> templates;
    if (auto manifest = try_read_vault_manifest(vault_root)) templates = std::move(manifest->prompt_templates);
    // Merged after the manifest's templates are in place, so on a shared id the manifest's version
    // wins over the file's.
    record_folder::merge_files(templates, vault_root / kRecipesFolder);
    return templates;
}

std::optional<std::string> representative_asset_id(const PromptTemplateRecord& tpl) {
    if (!blank(tpl.cover_asset_id)) return tpl.cover_asset_id;
    if (!blank(tpl.reference_asset_id)) return tpl.reference_asset_id;
    // Only the first entry is considered: a blank one followed by "a9" falls through to
    // `source_asset_id`.
    if (!tpl.ref_asset_ids.empty() && !text::trim(tpl.ref_asset_ids.front()).empty()) return tpl.ref_asset_ids.front();
    if (!blank(tpl.source_asset_id)) return tpl.source_asset_id;
    return std::nullopt;
}

void prepare_templates_for_display(std::vector<PromptTemplateRecord>& templates, const ThumbUrlLookup& thumb_url_for) {
    for (auto& tpl : templates) {
        // Cleared before anything can skip the rest of the loop, so a template without an asset or
        // a link never shows an old one.
        tpl.reference_thumb_url.reset();
        auto asset_id = representative_asset_id(tpl);
        if (!asset_id) continue;
        std::optional<std::string> url;
        try {
            url = thumb_url_for(*asset_id);
        } catch (const std::exception&) {
            // A failed lookup only costs the picture; the template is still listed.
        }
        if (!url) continue;
        tpl.reference_thumb_url = std::move(url);
        // Only an absent id is filled, after the lookup succeeded: with `ref_asset_ids` starting
        // at "a7" and no cover or reference, it becomes "a7". A present but blank one stays.
        if (!tpl.reference_asset_id) tpl.reference_asset_id = std::move(asset_id);
    }
}

}  // namespace brevonix::models

namespace brevonix::vault {

void sync_recipe_sidecar(const std::filesystem::path& vault_root, const models::PromptTemplateRecord& tpl) {
    models::record_folder::write_file(vault_root / models::kRecipesFolder, tpl.id, codec::pretty(tpl),
                                      models::record_folder::record_id_in<models::PromptTemplateRecord>);
}

void remove_recipe_sidecar(const std::filesystem::path& vault_root, std::string_view template_id) {
    models::record_folder::remove_file(vault_root / models::kRecipesFolder, template_id,
                                       models::record_folder::record_id_in<models::PromptTemplateRecord>);
}

}  // namespace brevonix::vault
