#pragma once
// Runs the assistant actions the user kept, one after the other, with one result line each.
// The organising actions (tags, project, status, lineage links) join one undo step; the
// derived versions and templates the image and recipe actions make stay outside it.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cockpit/assistant_plan.h"
#include "common/json_codec.h"
#include "models/prompt_template.h"
#include "models/undo_history.h"

namespace brevonix::cockpit_triage {

struct AssistantActionResult {
    static constexpr std::string_view kRecordName = "AssistantActionResult";
    std::string action_id;
    std::string label;
    bool ok = false;
    std::string detail;
    template <class F>
    void fields(F& f) {
        f.req("action_id", action_id);
        f.req("label", label);
        f.req("ok", ok);
        f.req("detail", detail);
    }
};

struct AssistantExecuteReport {
    static constexpr std::string_view kRecordName = "AssistantExecuteReport";
    std::uint64_t executed_count = 0;
    std::vector<AssistantActionResult> results;
    bool undoable = false;
    template <class F>
    void fields(F& f) {
        f.req("executed_count", executed_count);
        f.req("results", results);
        f.req("undoable", undoable);
    }
};

// The recipe draft distilled from one asset (throws AppError when it cannot be made).
using RecipeDistiller = std::function<models::PromptTemplateRecord(const std::string& asset_id)>;

struct AssistantExecution {
    AssistantExecuteReport report;
    std::optional<vault::UndoEntry> entry;  // "翠隼助手批量执行 ({} 项)"
};

// Never fails as a whole: each action's failure is its own result line.
AssistantExecution execute_assistant_batch_plan(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                const std::vector<AssistantPlanAction>& actions, std::uint16_t port,
                                                const std::string& media_key, const RecipeDistiller& distill);

}  // namespace brevonix::cockpit_triage
