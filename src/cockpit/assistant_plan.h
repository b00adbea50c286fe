#pragma once
// The batch assistant's dry run: one typed instruction read by fixed keyword lists into filter
// chips, a search-language text, the matching assets and a list of checkable actions. Nothing
// is changed here; the executor runs the actions the user keeps.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::cockpit_triage {

struct AssistantPreviewRequest {
    static constexpr std::string_view kRecordName = "AssistantPreviewRequest";
    std::string instruction;
    std::vector<std::string> selected_asset_ids;
    std::optional<std::string> active_project_id;
    template <class F>
    void fields(F& f) {
        f.req("instruction", instruction);
        f.def("selected_asset_ids", selected_asset_ids);
        f.opt("active_project_id", active_project_id);
    }
};

struct AssistantFilterChip {
    static constexpr std::string_view kRecordName = "AssistantFilterChip";
    std::string key;  // "aspect", "color", "type", "rating" or "time"
    std::string label;
    std::string dsl_token;
    template <class F>
    void fields(F& f) {
        f.req("key", key);
        f.req("label", label);
        f.req("dsl_token", dsl_token);
    }
};

struct AssistantPlanAction {
    static constexpr std::string_view kRecordName = "AssistantPlanAction";
    std::string id;
    std::string kind;
    std::string label;
    std::string detail;
    bool checked_by_default = true;
    std::uint64_t affected_count = 0;
    std::vector<std::string> asset_ids;
    codec::json params;  // absent reads as null
    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("kind", kind);
        f.req("label", label);
        f.req("detail", detail);
        f.req("checked_by_default", checked_by_default);
        f.req("affected_count", affected_count);
        f.req("asset_ids", asset_ids);
        f.def("params", params);
    }
};

struct AssistantBatchPlan {
    static constexpr std::string_view kRecordName = "AssistantBatchPlan";
    std::string instruction;
    std::string summary;
    std::string suggested_search_dsl;
    std::vector<AssistantFilterChip> filter_chips;
    std::vector<std::string> matched_asset_ids;
    std::vector<std::string> matched_preview_thumbs;
    std::vector<AssistantPlanAction> actions;
    template <class F>
    void fields(F& f) {
        f.req("instruction", instruction);
        f.req("summary", summary);
        f.req("suggested_search_dsl", suggested_search_dsl);
        f.req("filter_chips", filter_chips);
        f.req("matched_asset_ids", matched_asset_ids);
        f.req("matched_preview_thumbs", matched_preview_thumbs);
        f.req("actions", actions);
    }
};

// Reads the index only. Throws AppError with the project list's or the search's error text.
AssistantBatchPlan preview_assistant_batch_plan(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                const AssistantPreviewRequest& request, std::uint16_t port,
                                                const std::string& media_key, std::int64_t now_ms);

}  // namespace brevonix::cockpit_triage
