#include "workbench/recipes.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <set>

#include "catalogue/organization.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "workbench/reframe.h"

namespace brevonix::workbench_compose {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSampleRecipePrompt =
    "高质感产品摄影，{{主体}}，放置在{{背景材质:天然石灰岩|温润青玉|拉丝黑钛}}展台，采用{{光线:柔和自然光|伦勃朗暗调光}}，"
    "构图克制留白";

std::optional<std::string> non_blank(const std::optional<std::string>& s) {
    if (s && !text::trim(*s).empty()) return s;
    return std::nullopt;
}

// The variables line that makes a prompt without any into a template: subject, light and the
// asset's own ratio first among the offered ones.
std::string recipe_content(const std::string& prompt, const std::string& ratio_label) {
    if (prompt.find("{{") != std::string::npos && prompt.find("}}") != std::string::npos) return prompt;
    return fmt::format(
        "{}\n\n[可调变量] 主体：{{{{主体:保持参考图主体}}}} ｜ 光影：{{{{光影:柔和自然光|暗房电影光|极简棚拍光}}}} ｜ "
        "比例：{{{{画面比例:{}|1:1|3:4|16:9}}}}",
        prompt, ratio_label);
}

std::vector<std::string> reference_parents(const db::AssetDetail& detail) {
    const std::string& self = detail.item.id;
    std::set<std::string> seen{self};
    std::vector<std::string> out;
    for (const auto& edge : detail.lineage_edges)
        if (edge.child_asset_id == self && seen.insert(edge.parent_asset_id).second) out.push_back(edge.parent_asset_id);
    if (out.empty() && detail.item.root_asset_id != self) out.push_back(detail.item.root_asset_id);
    if (out.size() > 4) out.resize(4);
    return out;
}

// A parameter that is a JSON text (empty included); anything else is absent.
std::optional<std::string> text_param(const codec::json& params, const char* key) {
    if (!params.is_object()) return std::nullopt;
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::vector<std::string> tag_params(const codec::json& params) {
    std::vector<std::string> out;
    if (!params.is_object()) return out;
    const auto it = params.find("tags");
    if (it == params.end() || !it->is_array()) return out;
    for (const auto& entry : *it) {
        if (!entry.is_string()) continue;
        std::string tag(text::trim(entry.get_ref<const std::string&>()));
        if (!tag.empty()) out.push_back(std::move(tag));
    }
    return out;
}

void append_missing(std::vector<std::string>& list, const std::vector<std::string>& more) {
    for (const auto& tag : more)
        if (std::find(list.begin(), list.end(), tag) == list.end()) list.push_back(tag);
}

// One step on the current asset: its success message; `current` follows a new version.
// Throws what the operation throws.
std::string run_post_step(const fs::path& vault_root, SQLite::Database& db, const models::RecipePostStep& step,
                          std::string& current, std::vector<vault::UndoEntry>& undo_entries, std::uint16_t port,
                          const std::string& media_key, const VisionCutoutBridge& bridge) {
    if (step.kind == "vision_cutout") {
        WorkbenchCutoutRequest q;
        q.asset_id = current;
        q.mode = "new_version";
        q.bg_hex = text_param(step.params, "bg_hex");
        q.export_mask = false;
        q.set_as_cover = true;
        const auto r = cutout_asset_subject(vault_root, db, q, port, media_key, bridge);
        if (r.derived_asset) current = r.derived_asset->item.id;
        return fmt::format("原生硬件抠图完成 ({}ms)", r.elapsed_ms);
    }
    if (step.kind == "smart_pad_ratio") {
        ReframePadRequest q;
        q.asset_id = current;
        q.target_ratio = text_param(step.params, "target_ratio").value_or("3:4");
        q.anchor = "center";
        q.padding_pct = 0.06F;
        q.bg_hex = text_param(step.params, "bg_hex");
        q.generate_outpaint_mask = false;
        q.set_as_cover = true;
        const auto r = reframe_and_pad_asset(vault_root, db, q, port, media_key);
        current = r.derived_asset.item.id;
        return fmt::format("已规范扩边至 {}", q.target_ratio);
    }
    if (step.kind == "assign_project_tags") {
        std::optional<std::string> project = text_param(step.params, "project_id");
        if (project && text::trim(*project).empty()) project.reset();
        std::vector<std::string> tags = db::fetch_tags_for_asset(db, current);
        append_missing(tags, tag_params(step.params));
        // The patch sets the tags itself, so the project's own tags are merged in here.
        if (project) append_missing(tags, vault::fetch_project_auto_tags(db, *project));
        vault::UpdateAssetMetaPatch patch{.asset_id = current};
        patch.project_id = project;
        patch.tags = std::move(tags);
        if (auto entry = vault::update_asset_organization_with_undo(vault_root, db, patch))
            undo_entries.push_back(std::move(*entry));
        return "已自动归类并追加标签";
    }
    if (step.kind == "set_workflow_status") {
        const std::string status = text_param(step.params, "status").value_or("review");
        vault::UpdateAssetMetaPatch patch{.asset_id = current};
        patch.workflow_status = status;
        if (auto entry = vault::update_asset_organization_with_undo(vault_root, db, patch))
            undo_entries.push_back(std::move(*entry));
        return fmt::format("流转状态已更新为 {}", status);
    }
    throw AppError(fmt::format("未知后处理步骤类型: {}", step.kind));
}

}  // namespace

models::PromptTemplateRecord distill_recipe_from_asset(const fs::path& vault_root, SQLite::Database& db,
                                                       const std::string& asset_id, std::uint16_t port,
                                                       const std::string& media_key) {
    const db::AssetDetail detail = db::get_asset_detail(db, vault_root, asset_id, port, media_key);
    const db::AssetListItem& a = detail.item;

    const std::string prompt(
        text::trim(non_blank(a.user_prompt).value_or(non_blank(a.revised_prompt).value_or(std::string(kSampleRecipePrompt)))));
    const std::optional<std::string> ratio = nearest_aspect_label(a.width, a.height);
    const std::string base_title = non_blank(a.title).value_or("高分提示词模板");
    const std::int64_t now = vault::now_ms();

    models::PromptTemplateRecord tpl;
    tpl.id = "";
    tpl.title = fmt::format("{} · 复用提示词", base_title);
    tpl.description = fmt::format("由作品「{}」（{} 版本链）一键提炼沉淀的可复用提示词", base_title,
                                  std::max<std::int64_t>(a.version_count, 1));
    tpl.content = recipe_content(prompt, ratio.value_or("1:1"));
    tpl.negative_prompt = "低质感、畸变、多余水印文字、杂乱背景";
    tpl.tags = a.tags;
    tpl.source_asset_id = a.id;
    tpl.reference_asset_id = a.id;
    tpl.reference_thumb_url = a.thumb_url;
    tpl.preferred_ratio = ratio;
    tpl.preferred_model = a.model;
    tpl.cover_asset_id = a.id;
    tpl.ref_asset_ids = reference_parents(detail);
    if (a.provider != "manual") tpl.target_provider = a.provider;
    tpl.modality = a.media_type;
    if (a.rating >= 4) tpl.performance_note = fmt::format("源自 {}★ 高分作品", a.rating);
    tpl.requires_subject_input = false;
    tpl.usage_count = 0;
    tpl.approved_output_count = 0;
    tpl.created_at = now;
    tpl.updated_at = now;
    return tpl;
}

RecipePostStepsResult execute_recipe_post_steps(const fs::path& vault_root, SQLite::Database& db,
                                                const std::string& asset_id,
                                                const std::vector<models::RecipePostStep>& steps, std::uint16_t port,
                                                const std::string& media_key, const VisionCutoutBridge& bridge) {
    RecipePostStepsResult out;
    out.final_asset_id = asset_id;
    for (const auto& step : steps) {
        PostStepRunOutcome outcome{.step_id = step.id, .kind = step.kind};
        try {
            outcome.message =
                run_post_step(vault_root, db, step, out.final_asset_id, out.undo_entries, port, media_key, bridge);
            outcome.asset_id = out.final_asset_id;
            outcome.ok = true;
        } catch (const std::exception& e) {
            outcome.message = e.what();
        }
        out.outcomes.push_back(std::move(outcome));
    }
    return out;
}

}  // namespace brevonix::workbench_compose
