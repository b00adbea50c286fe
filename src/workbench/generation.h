#pragma once
// Workbench generation: one call is one job. The prompt is composed with the style kit, the job
// is recorded in the index's `ai_jobs`, the chosen channel (the generation gateway or the
// user's own OpenAI-compatible endpoint) makes the images, and each result is stored as a new
// version linked to the primary asset and its references, made the chain's cover and run
// through the recipe's post steps.
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ai_jobs.h"
#include "common/json_codec.h"
#include "db/asset_detail.h"
#include "ingest/download_guard.h"
#include "models/style_kit.h"

namespace brevonix::app {
class CommandTable;
}

namespace brevonix::workbench_compose {

struct WorkbenchGenerateRequest {
    static constexpr std::string_view kRecordName = "WorkbenchGenerateRequest";
    std::string channel;  // "kavrino_cloud" or "local_model"
    std::string capability = "img2img";
    std::string model_id;
    std::string prompt;
    std::optional<std::string> negative_prompt;
    std::optional<std::string> aspect_ratio;
    std::optional<std::string> primary_asset_id;
    std::vector<std::string> ref_asset_ids;
    std::optional<std::string> mask_abs_path;  // the gateway channel only
    std::optional<std::string> style_kit_id;
    std::optional<std::string> recipe_id;
    std::optional<std::string> workbench_session_id;
    template <class F>
    void fields(F& f) {
        f.req("channel", channel);
        f.def("capability", capability);
        f.req("model_id", model_id);
        f.req("prompt", prompt);
        f.opt("negative_prompt", negative_prompt);
        f.opt("aspect_ratio", aspect_ratio);
        f.opt("primary_asset_id", primary_asset_id);
        f.def("ref_asset_ids", ref_asset_ids);
        f.opt("mask_abs_path", mask_abs_path);
        f.opt("style_kit_id", style_kit_id);
        f.opt("recipe_id", recipe_id);
        f.opt("workbench_session_id", workbench_session_id);
    }
};

struct WorkbenchGenerateResponse {
    static constexpr std::string_view kRecordName = "WorkbenchGenerateResponse";
    cloud_compute::AiJobRecord job;
    std::vector<db::AssetDetail> derived_assets;
    std::vector<std::string> post_steps_summary;
    template <class F>
    void fields(F& f) {
        f.req("job", job);
        f.req("derived_assets", derived_assets);
        f.req("post_steps_summary", post_steps_summary);
    }
};

struct StyledPrompt {
    std::string prompt;
    std::optional<std::string> negative_prompt;
    bool operator==(const StyledPrompt&) const = default;
};

// The prompt trimmed, with the kit's directives and palette appended on a line of their own
// ("[风格规范: {name}] …"); the negative prompt with the kit's guardrails.
StyledPrompt compose_styled_prompt(const std::string& prompt, const std::optional<std::string>& negative_prompt,
                                   const models::StyleKitRecord* kit);

// The lineage edge from the primary asset and the media type of the results, by capability.
std::string generation_edge_type(const std::string& capability);
std::string generation_media_type(const std::string& capability);

// What a job needs besides the request; the command fills it from the shared state.
struct GenerationContext {
    std::filesystem::path vault_root;
    std::filesystem::path config_dir;
    std::uint16_t port = 0;
    std::string media_key;
    // Between the gateway's status polls; tests shorten it.
    std::chrono::milliseconds poll_interval{3'000};
    // How outside links (outputs on other hosts) resolve and connect; empty in the program.
    vault::AddressHooks outside_hooks;
    // Raised at exit: a gateway job waiting between polls ends.
    const std::atomic<bool>* cancel = nullptr;
};

// Runs the job to its end on the calling thread. Throws AppError with the user's text; the
// job's row then says "failed" with that text (unless the index itself could not be opened).
WorkbenchGenerateResponse execute_workbench_generate(const GenerationContext& context, const WorkbenchGenerateRequest& request);

// Raised once at exit; waiting generation jobs give up.
void stop_generation_jobs();

// Implements cmd_workbench_generate_ai.
void register_generation_commands(app::CommandTable& table);

}  // namespace brevonix::workbench_compose
