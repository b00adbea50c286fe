#pragma once
// Organise plans: for a batch of assets (unassigned, recent or selected; at most 80), a
// proposal per asset that could be filed better (title, project, category, tags, caption),
// each with its confidence, the engine that made it and its reasons, plus the batch's
// creative sessions. Rules first, then recognised text, then (when asked and enabled) the
// vision model for the first 15 assets. A plan changes no organisation: its only lasting
// effect is the text recognised on images that never had it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "smart/session_clusters.h"
#include "smart/text_recognition.h"

namespace brevonix::smart_organize {

inline constexpr std::uint64_t kDefaultPlanLimit = 30;
inline constexpr std::uint64_t kMaxPlanLimit = 80;
inline constexpr std::size_t kMaxVisionCallsPerPlan = 15;

struct SmartOrganizeProposal {
    static constexpr std::string_view kRecordName = "SmartOrganizeProposal";
    std::string asset_id;
    std::string current_title;
    std::string file_name;
    std::string media_type;
    std::string thumb_url;
    std::optional<std::string> suggested_title;
    std::optional<std::string> suggested_project_id;
    std::optional<std::string> suggested_project_name;
    std::optional<std::string> suggested_category_id;
    std::optional<std::string> suggested_category_name;
    std::vector<std::string> suggested_tags;
    std::optional<std::string> ai_caption;
    std::optional<std::string> ocr_snippet;
    std::string source_engine;  // "heuristic", "ocr_heuristic" or "vision_ai"
    std::uint8_t confidence = 62;
    std::string reason;
    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("current_title", current_title);
        f.req("file_name", file_name);
        f.req("media_type", media_type);
        f.req("thumb_url", thumb_url);
        f.opt("suggested_title", suggested_title);
        f.opt("suggested_project_id", suggested_project_id);
        f.opt("suggested_project_name", suggested_project_name);
        f.opt("suggested_category_id", suggested_category_id);
        f.opt("suggested_category_name", suggested_category_name);
        f.req("suggested_tags", suggested_tags);
        f.opt("ai_caption", ai_caption);
        f.opt("ocr_snippet", ocr_snippet);
        f.req("source_engine", source_engine);
        f.req("confidence", confidence);
        f.req("reason", reason);
    }
};

struct SmartOrganizePlan {
    static constexpr std::string_view kRecordName = "SmartOrganizePlan";
    std::uint64_t scanned_count = 0;
    std::uint64_t ocr_enriched_count = 0;  // images recognised during this run with text
    std::uint64_t ai_enriched_count = 0;   // assets the model gave a usable answer for
    std::vector<SmartOrganizeProposal> proposals;
    std::vector<SessionClusterProposal> session_clusters;
    template <class F>
    void fields(F& f) {
        f.req("scanned_count", scanned_count);
        f.req("ocr_enriched_count", ocr_enriched_count);
        f.req("ai_enriched_count", ai_enriched_count);
        f.req("proposals", proposals);
        f.req("session_clusters", session_clusters);
    }
};

struct PlanRequest {
    std::string scope = "unassigned";  // "recent", "selected" (with ids) or anything else: unassigned
    std::vector<std::string> asset_ids;
    bool use_vision_ai = false;
    std::uint64_t limit = kDefaultPlanLimit;  // clamped to 1..80
};

// Where the plan reads from and what its links carry.
struct PlanContext {
    std::filesystem::path vault_root;
    std::filesystem::path config_dir;
    std::uint16_t port = 0;
    std::string media_key;
    TextRecognizer recognise = recognize_image_text;
    // Checked between assets: once set, the plan ends with the proposals made so far.
    const std::atomic<bool>* stop = nullptr;
};

// The limit a plan uses: 30 when absent, 0 as 1, more than 80 as 80.
std::uint64_t clamp_plan_limit(std::optional<std::uint64_t> limit);

// Whether a title or file name says nothing about the asset: its stem (before the last ".")
// is blank, starts with a camera, screenshot or tool prefix ("img_", "dsc", "screenshot",
// "截屏", "未命名", …) or holds only hexadecimal digits, "-" and "_".
bool is_ugly_generic_filename(std::string_view name);

// Throws AppError with the index's text when the index cannot be opened or the catalogue or
// the candidates cannot be read; the model never fails a plan.
SmartOrganizePlan generate_smart_organize_plan(const PlanContext& context, const PlanRequest& request);

}  // namespace brevonix::smart_organize
