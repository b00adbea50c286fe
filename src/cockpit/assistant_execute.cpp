#include "cockpit/assistant_execute.h"

#include <fmt/format.h>

#include "catalogue/batch_edit.h"
#include "catalogue/collections.h"
#include "catalogue/lineage_edits.h"
#include "catalogue/sidecar_writes.h"
#include "workbench/cutout.h"
#include "workbench/reframe.h"

namespace brevonix::cockpit_triage {

namespace fs = std::filesystem;

namespace {

// The two lists of the batch's one undo step: redo in the order the steps ran, undo with the
// later steps' actions first.
struct BatchUndo {
    std::vector<vault::UndoAction> redo;
    std::vector<std::vector<vault::UndoAction>> undo_steps;
    void take(std::optional<vault::UndoEntry>& entry) {
        if (!entry) return;
        for (auto& a : entry->redo) redo.push_back(std::move(a));
        undo_steps.push_back(std::move(entry->undo));
        entry.reset();
    }
    std::vector<vault::UndoAction> undo() {
        std::vector<vault::UndoAction> out;
        for (auto it = undo_steps.rbegin(); it != undo_steps.rend(); ++it)
            for (auto& a : *it) out.push_back(std::move(a));
        return out;
    }
};

std::optional<std::string> text_param(const codec::json& params, const char* key) {
    if (!params.is_object()) return std::nullopt;
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// One batch edit; ok with the changed count, or the error text. A change that reached the
// index but not every sidecar stays undoable and is reported as the failure it is.
std::pair<bool, std::string> run_batch_edit(const fs::path& vault_root, SQLite::Database& db,
                                            const vault::BatchUpdatePatch& patch, BatchUndo& undo,
                                            std::uint64_t& changed) {
    try {
        vault::UndoableCount r = vault::batch_update_assets_with_undo(vault_root, db, patch);
        undo.take(r.entry);
        changed = r.count;
        return {true, {}};
    } catch (vault::SidecarWriteError& e) {
        undo.take(e.entry);
        return {false, e.what()};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

}  // namespace

AssistantExecution execute_assistant_batch_plan(const fs::path& vault_root, SQLite::Database& db,
                                                const std::vector<AssistantPlanAction>& actions, std::uint16_t port,
                                                const std::string& media_key, const RecipeDistiller& distill) {
    AssistantExecution out;
    BatchUndo undo;
    for (const AssistantPlanAction& action : actions) {
        AssistantActionResult line{action.id, action.label, false, {}};
        const auto batch = [&](vault::BatchUpdatePatch patch, auto&& success_text) {
            patch.asset_ids = action.asset_ids;
            std::uint64_t changed = 0;
            auto [ok, error] = run_batch_edit(vault_root, db, patch, undo, changed);
            line.ok = ok;
            line.detail = ok ? success_text(changed) : error;
            if (ok) ++out.report.executed_count;
        };
        if (action.kind == "add_tags") {
            std::vector<std::string> tags;
            if (action.params.is_object())
                if (const auto it = action.params.find("tags"); it != action.params.end() && it->is_array())
                    for (const auto& t : *it)
                        if (t.is_string()) tags.push_back(t.get<std::string>());
            vault::BatchUpdatePatch patch;
            patch.add_tags = tags;
            batch(patch, [](std::uint64_t n) { return fmt::format("已为 {} 项资产补充标签", n); });
        } else if (action.kind == "assign_project") {
            vault::BatchUpdatePatch patch;
            patch.project_id = text_param(action.params, "project_id");
            batch(patch, [](std::uint64_t n) { return fmt::format("已归类 {} 项资产", n); });
        } else if (action.kind == "set_workflow_status") {
            const std::string status = text_param(action.params, "status").value_or("ready");
            vault::BatchUpdatePatch patch;
            patch.workflow_status = status;
            batch(patch, [&](std::uint64_t n) { return fmt::format("已流转 {} 项资产为 {}", n, status); });
        } else if (action.kind == "link_lineage") {
            std::uint64_t linked = 0;
            if (action.params.is_object())
                if (const auto it = action.params.find("pairs"); it != action.params.end() && it->is_array())
                    for (const auto& pair : *it) {
                        const auto parent = text_param(pair, "parent_id");
                        const auto child = text_param(pair, "child_id");
                        if (!parent || !child) continue;
                        try {
                            vault::UndoableCount r =
                                vault::reparent_asset_in_lineage_with_undo(vault_root, db, *child, *parent);
                            if (r.entry) ++linked;
                            undo.take(r.entry);
                        } catch (vault::SidecarWriteError& e) {
                            if (e.entry) ++linked;
                            undo.take(e.entry);
                        } catch (const std::exception&) {
                            // a refused pair is passed over
                        }
                    }
            line.ok = true;
            line.detail = fmt::format("已串联 {} 组衍生血缘关系", linked);
            ++out.report.executed_count;
        } else if (action.kind == "distill_recipe") {
            std::uint64_t stored = 0;
            for (const auto& id : action.asset_ids) {
                try {
                    (void)vault::upsert_prompt_template(vault_root, distill(id));
                    ++stored;
                } catch (const std::exception&) {
                    // an asset without a usable prompt makes no template
                }
            }
            line.ok = true;
            line.detail = fmt::format("已沉淀 {} 套可复用提示词模板", stored);
            ++out.report.executed_count;
        } else if (action.kind == "vision_cutout_batch") {
            std::uint64_t done = 0;
            std::string last_error;
            for (const auto& id : action.asset_ids) {
                workbench_compose::WorkbenchCutoutRequest request;
                request.asset_id = id;
                request.mode = "new_version";
                request.export_mask = false;
                request.set_as_cover = false;
                try {
                    (void)workbench_compose::cutout_asset_subject(vault_root, db, request, port, media_key);
                    ++done;
                } catch (const std::exception& e) {
                    last_error = e.what();
                }
            }
            line.ok = done > 0;
            line.detail = done > 0 ? fmt::format("已完成 {}/{} 张原生抠图并生成衍生版", done, action.asset_ids.size())
                                   : last_error;
            ++out.report.executed_count;
        } else if (action.kind == "smart_pad_ratio_batch") {
            const std::string ratio = text_param(action.params, "target_ratio").value_or("1:1");
            std::uint64_t done = 0;
            for (const auto& id : action.asset_ids) {
                workbench_compose::ReframePadRequest request;
                request.asset_id = id;
                request.target_ratio = ratio;
                request.anchor = "center";
                request.padding_pct = 0.05f;
                request.generate_outpaint_mask = false;
                request.set_as_cover = false;
                try {
                    (void)workbench_compose::reframe_and_pad_asset(vault_root, db, request, port, media_key);
                    ++done;
                } catch (const std::exception&) {
                    // the other images still go
                }
            }
            line.ok = done > 0;
            line.detail = fmt::format("已完成 {}/{} 张 {} 扩边留白", done, action.asset_ids.size(), ratio);
            ++out.report.executed_count;
        } else {
            line.detail = fmt::format("暂不支持的操作类型: {}", action.kind);
        }
        out.report.results.push_back(std::move(line));
    }
    if (!undo.undo_steps.empty()) {
        std::vector<vault::UndoAction> undo_actions = undo.undo();
        if (!undo_actions.empty()) {
            out.entry = vault::UndoEntry{fmt::format("翠隼助手批量执行 ({} 项)", out.report.executed_count),
                                         std::move(undo_actions), std::move(undo.redo)};
            out.report.undoable = true;
        }
    }
    return out;
}

}  // namespace brevonix::cockpit_triage
