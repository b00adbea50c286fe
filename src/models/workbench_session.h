#pragma once
// A saved session of the generation workbench. Kept as a row of the index table
// `workbench_sessions`, never in a file; travels as a command argument and result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::models {

struct WorkbenchSessionRecord {
    static constexpr std::string_view kRecordName = "WorkbenchSessionRecord";
    std::string id;
    std::string title;
    std::string primary_asset_id;
    std::optional<std::string> compare_asset_id;
    std::vector<std::string> ref_asset_ids;
    std::optional<std::string> draft_prompt;
    std::optional<std::string> negative_prompt;
    std::optional<std::string> style_kit_id;
    std::optional<std::string> recipe_id;
    std::optional<std::string> active_tool;
    std::optional<std::string> compute_channel;
    std::optional<std::string> model_id;
    std::optional<std::string> aspect_ratio;
    std::int64_t updated_at = 0;
    // Not stored: filled in from `primary_asset_id` whenever sessions are listed.
    std::optional<std::string> primary_thumb_url;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("title", title);
        f.req("primary_asset_id", primary_asset_id);
        f.opt("compare_asset_id", compare_asset_id);
        f.def("ref_asset_ids", ref_asset_ids);
        f.opt("draft_prompt", draft_prompt);
        f.opt("negative_prompt", negative_prompt);
        f.opt("style_kit_id", style_kit_id);
        f.opt("recipe_id", recipe_id);
        f.opt("active_tool", active_tool);
        f.opt("compute_channel", compute_channel);
        f.opt("model_id", model_id);
        f.opt("aspect_ratio", aspect_ratio);
        f.req("updated_at", updated_at);
        f.opt("primary_thumb_url", primary_thumb_url);
    }
};

// What a save changes: a blank id becomes a new "wbs" id (any other id is kept untrimmed),
// and `updated_at` becomes now whatever the client sent.
void prepare_workbench_session_for_save(WorkbenchSessionRecord& session, std::int64_t now);

// The column `ref_asset_ids_json`: the compact JSON array of the ids.
std::string ref_asset_ids_column(const std::vector<std::string>& ids);
// Reads that column back; NULL or anything but a JSON array of texts gives an empty list.
std::vector<std::string> ref_asset_ids_from_column(const std::optional<std::string>& column);

// The thumbnail link of a listed session's primary asset on the local HTTP interface:
// "http://127.0.0.1:{port}/v1/media/thumb/{asset_id}?k={media_key}", both percent-encoded.
std::string workbench_thumb_url(std::uint16_t port, std::string_view asset_id, std::string_view media_key);

}  // namespace brevonix::models
