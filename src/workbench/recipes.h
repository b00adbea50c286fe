#pragma once
// Recipes and finished assets: a good asset distilled into a reusable prompt template with
// fill-in variables, and the post steps of a recipe run on an asset just generated with it
// (cut-out, reframe, project and tags, workflow status).
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/prompt_template.h"
#include "models/undo_history.h"
#include "workbench/cutout.h"

namespace brevonix::workbench_compose {

// The unsaved template drafted from the asset: its prompt (with a line of variables added when
// it has none), title, tags, model, provider, ratio, lineage parents and rating. Stores
// nothing. Throws AppError with the detail reader's text ("Asset not found: {}", ...).
models::PromptTemplateRecord distill_recipe_from_asset(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                       const std::string& asset_id, std::uint16_t port,
                                                       const std::string& media_key);

// What one post step did.
struct PostStepRunOutcome {
    static constexpr std::string_view kRecordName = "PostStepRunOutcome";
    std::string step_id;
    std::string kind;
    std::string message;                  // the success text, or the failure's
    std::optional<std::string> asset_id;  // the current asset after a step that succeeded
    bool ok = false;

    template <class F>
    void fields(F& f) {
        f.req("step_id", step_id);
        f.req("kind", kind);
        f.req("message", message);
        f.opt("asset_id", asset_id);
        f.req("ok", ok);
    }
    bool operator==(const PostStepRunOutcome&) const = default;
};

struct RecipePostStepsResult {
    std::string final_asset_id;  // the newest version the steps made, else the given asset
    std::vector<PostStepRunOutcome> outcomes;  // one per step, in step order
    std::vector<vault::UndoEntry> undo_entries;  // of the organisation steps, in step order
};

// Runs the steps one after another on the current asset: a cut-out or a reframe makes a new
// version (the chain's cover) that later steps work on. Never throws for a step: a failing
// step's text is its outcome and the next step runs on the unchanged current asset.
RecipePostStepsResult execute_recipe_post_steps(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                const std::string& asset_id,
                                                const std::vector<models::RecipePostStep>& steps,
                                                std::uint16_t port, const std::string& media_key,
                                                const VisionCutoutBridge& bridge = platform_cutout_bridge());

}  // namespace brevonix::workbench_compose
