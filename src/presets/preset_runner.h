#pragma once
// Running a workflow preset over a set of assets, step after step: the targets resolved, the
// run registered so that it can be cancelled between steps, the output folder chosen, each
// step announced ("vault://preset-trial-step") and done by its kind, the undo entries of the
// steps that change assets gathered, and a report. A trial changes nothing in the vault: its
// steps that would change assets only say what they would do, and its run folder is removed
// when it ends.
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/studio_branding.h"
#include "models/undo_history.h"
#include "presets/preset_store.h"
#include "workbench/cutout.h"

namespace brevonix::app {
class EventSink;
}

namespace brevonix::workflow_presets {

inline constexpr std::string_view kPresetStepEvent = "vault://preset-trial-step";
// Under the vault's cache folder (outside the vault): one folder per run id.
inline constexpr std::string_view kPresetTrialsFolder = "preset_trials";
// The cut-out and pad batches touch at most this many targets per step.
inline constexpr std::size_t kMaxImageBatch = 24;
// Targets found without explicit ids: one page of the gallery's query.
inline constexpr std::uint32_t kMaxResolvedTargets = 120;

struct WorkflowPresetRunRequest {
    static constexpr std::string_view kRecordName = "WorkflowPresetRunRequest";
    std::string preset_id;  // id or name
    std::vector<std::string> asset_ids;
    std::optional<std::string> project_id;
    std::optional<std::string> dest_dir;
    bool is_trial = false;

    template <class F>
    void fields(F& f) {
        f.req("preset_id", preset_id);
        f.def("asset_ids", asset_ids);
        f.opt("project_id", project_id);
        f.opt("dest_dir", dest_dir);
        f.def("is_trial", is_trial);
    }
};

struct PresetTrialStepEvent {
    static constexpr std::string_view kRecordName = "PresetTrialStepEvent";
    std::string run_id;
    std::string preset_id;
    std::uint64_t step_index = 0;
    std::uint64_t total_steps = 0;
    std::string step_id;
    std::string label;
    std::string status;  // "running", "done", "error", "cancelled"
    std::optional<std::string> detail;
    std::uint64_t elapsed_ms = 0;

    template <class F>
    void fields(F& f) {
        f.req("run_id", run_id);
        f.req("preset_id", preset_id);
        f.req("step_index", step_index);
        f.req("total_steps", total_steps);
        f.req("step_id", step_id);
        f.req("label", label);
        f.req("status", status);
        f.opt("detail", detail);
        f.req("elapsed_ms", elapsed_ms);
    }
};

struct PresetStepResult {
    static constexpr std::string_view kRecordName = "PresetStepResult";
    std::uint64_t step_index = 0;
    std::string step_id;
    std::string kind;
    std::string label;
    std::string status;  // "done" or "cancelled"
    std::optional<std::string> detail;
    std::uint64_t elapsed_ms = 0;

    template <class F>
    void fields(F& f) {
        f.req("step_index", step_index);
        f.req("step_id", step_id);
        f.req("kind", kind);
        f.req("label", label);
        f.req("status", status);
        f.opt("detail", detail);
        f.req("elapsed_ms", elapsed_ms);
    }
};

struct WorkflowPresetRunReport {
    static constexpr std::string_view kRecordName = "WorkflowPresetRunReport";
    std::string run_id;
    std::string preset_id;
    std::string preset_name;
    bool ok = false;
    bool cancelled = false;
    bool is_trial = false;
    std::uint64_t processed_count = 0;
    std::optional<std::string> output_dir;
    std::optional<std::string> proposal_gallery_path;
    std::optional<std::string> context_md_path;
    std::vector<PresetStepResult> steps;

    template <class F>
    void fields(F& f) {
        f.req("run_id", run_id);
        f.req("preset_id", preset_id);
        f.req("preset_name", preset_name);
        f.req("ok", ok);
        f.req("cancelled", cancelled);
        f.req("is_trial", is_trial);
        f.req("processed_count", processed_count);
        f.opt("output_dir", output_dir);
        f.opt("proposal_gallery_path", proposal_gallery_path);
        f.opt("context_md_path", context_md_path);
        f.req("steps", steps);
    }
};

struct PresetRunOutcome {
    WorkflowPresetRunReport report;
    std::vector<vault::UndoEntry> undo_entries;  // in step order; only the command pushes them
};

// What a run needs besides its request.
struct PresetRunContext {
    app::EventSink* events = nullptr;  // none: no step events (agent runs)
    std::filesystem::path config_dir;
    std::filesystem::path vault_root;
    std::uint16_t port = 0;
    std::string media_key;
    std::optional<models::StudioBrandingConfig> branding;  // as stored, switched on or not
    bool agent_caller = false;
    bool* steps_started = nullptr;  // set once the first step begins, when given
    workbench_compose::VisionCutoutBridge cutout_bridge = workbench_compose::platform_cutout_bridge();
};

// The explicit ids (trimmed, blanks dropped, order and repeats kept), else up to 120 live
// assets of the trimmed project or of the whole vault, newest first. Throws AppError with a
// structured error ("IO_FAILED", "INTERNAL", "ASSET_NOT_FOUND").
std::vector<std::string> resolve_target_asset_ids(const PresetRunContext& ctx, const WorkflowPresetRunRequest& request);

// Runs the preset named by `request.preset_id`. Throws AppError carrying the structured error
// of the set-up or of the step that failed; steps already done keep their effects.
PresetRunOutcome execute_workflow_preset(const PresetRunContext& ctx, const WorkflowPresetRunRequest& request);

// Asks the run to stop before its next step; false for an id that is not running.
bool cancel_preset_run(std::string_view run_id);

// The run folder of a run id under the vault's cache folder.
std::filesystem::path preset_run_folder(const std::filesystem::path& vault_root, std::string_view run_id);

}  // namespace brevonix::workflow_presets
