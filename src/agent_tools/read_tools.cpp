// The read-only agent tools: searching the vault, one asset's detail and lineage, the prompt
// templates and style kits, and the vault's health.
#include <algorithm>
#include <optional>

#include "agent_tools/tool_bodies.h"
#include "agent_tools/tool_index.h"
#include "catalogue/collections.h"
#include "common/text.h"
#include "db/asset_detail.h"
#include "search/asset_query.h"
#include "vault/health.h"

namespace brevonix::mcp_host {

namespace {

constexpr std::uint32_t kQueryMaxLimit = 100;
constexpr std::uint32_t kQueryDefaultLimit = 20;
constexpr std::size_t kDetailTextChars = 6000;

codec::json compact_item(const db::AssetListItem& item) {
    return codec::json{{"duration_ms", json_or_null(item.duration_ms)},
                       {"file_name", json_or_null(item.file_name)},
                       {"height", json_or_null(item.height)},
                       {"id", item.id},
                       {"is_favorite", item.is_favorite},
                       {"media_type", item.media_type},
                       {"provider", item.provider},
                       {"rating", item.rating},
                       {"root_asset_id", item.root_asset_id},
                       {"source_created_at", item.source_created_at},
                       {"tags", item.tags},
                       {"text_excerpt", json_or_null(item.text_excerpt)},
                       {"title", json_or_null(item.title)},
                       {"user_prompt", json_or_null(item.user_prompt)},
                       {"width", json_or_null(item.width)}};
}

db::AssetDetail read_detail(const ToolCallContext& call, SQLite::Database& db, const std::string& asset_id) {
    return tool_step(BrevonixErrorCode::AssetNotFound,
                     [&] { return db::get_asset_detail(db, call.vault_root, asset_id, call.port, call.media_key); });
}

// The search text of the two catalogue listings, lower-cased; empty lists everything.
std::string listing_search(const ToolCallContext& call) {
    const auto search = call.trimmed_text("search");
    return search ? text::to_lower(*search) : std::string();
}

bool lower_contains(std::string_view haystack, const std::string& needle) {
    return text::to_lower(haystack).find(needle) != std::string::npos;
}

}  // namespace

codec::json open_annotations_json(const db::AssetDetail& detail) {
    codec::json out = codec::json::array();
    for (const auto& a : detail.annotations)
        if (a.status != "resolved") out.push_back(codec::to_value(a));
    return out;
}

std::optional<models::StageOverlaySpec> locked_overlay_of(const db::AssetDetail& detail) {
    if (detail.stage_overlay && detail.stage_overlay->locked_by_user) return detail.stage_overlay;
    return std::nullopt;
}

codec::json tool_vault_query(const ToolCallContext& call) {
    ToolIndex index(call);
    db::AssetFilterQuery filter;
    filter.search = call.raw_text("query");
    filter.media_type = call.raw_text("media_type");
    filter.project_id = call.raw_text("project_id");
    filter.tag = call.raw_text("tag");
    filter.provider = call.raw_text("provider");
    filter.favorites_only = call.flag("favorites_only");
    filter.archived_only = false;
    filter.collapse_lineage = false;
    filter.limit = call.bounded_count("limit", kQueryMaxLimit).value_or(kQueryDefaultLimit);
    const auto items = tool_step(BrevonixErrorCode::Internal,
                                 [&] { return db::query_assets(*index, filter, call.port, call.media_key); });
    codec::json list = codec::json::array();
    for (const auto& item : items) list.push_back(compact_item(item));
    return codec::json{{"count", items.size()}, {"items", std::move(list)}};
}

codec::json tool_asset_detail(const ToolCallContext& call) {
    const std::string asset_id = call.required_text("asset_id", "Missing `asset_id`");
    ToolIndex index(call);
    const db::AssetDetail d = read_detail(call, *index, asset_id);
    const db::AssetListItem& item = d.item;
    codec::json extracted = nullptr;
    if (d.extracted_text) extracted = std::string(text::take_chars(*d.extracted_text, kDetailTextChars));
    return codec::json{{"annotations", codec::to_value(d.annotations)},
                       {"duration_ms", json_or_null(item.duration_ms)},
                       {"extracted_text", std::move(extracted)},
                       {"file_abs_path", d.file_abs_path},
                       {"file_name", json_or_null(item.file_name)},
                       {"height", json_or_null(item.height)},
                       {"id", item.id},
                       {"is_favorite", item.is_favorite},
                       {"locked_overlay", record_or_null(locked_overlay_of(d))},
                       {"media_type", item.media_type},
                       {"mime_type", d.mime_type},
                       {"model", json_or_null(item.model)},
                       {"notes", json_or_null(d.notes)},
                       {"open_annotations", open_annotations_json(d)},
                       {"preview_meta", record_or_null(d.preview_meta)},
                       {"provider", item.provider},
                       {"rating", item.rating},
                       {"revised_prompt", json_or_null(item.revised_prompt)},
                       {"root_asset_id", item.root_asset_id},
                       {"tags", item.tags},
                       {"title", json_or_null(item.title)},
                       {"user_prompt", json_or_null(item.user_prompt)},
                       {"width", json_or_null(item.width)}};
}

codec::json tool_asset_lineage(const ToolCallContext& call) {
    const std::string asset_id = call.required_text("asset_id", "Missing `asset_id`");
    ToolIndex index(call);
    const db::AssetDetail d = read_detail(call, *index, asset_id);
    return codec::json{{"asset_id", d.item.id},
                       {"edges", codec::to_value(d.lineage_edges)},
                       {"nodes", codec::to_value(d.lineage_nodes)},
                       {"root_asset_id", d.item.root_asset_id}};
}

codec::json tool_template_list(const ToolCallContext& call) {
    const std::string search = listing_search(call);
    codec::json kept = codec::json::array();
    for (const auto& t : vault::read_prompt_templates(call.vault_root)) {
        const bool match = search.empty() || lower_contains(t.title, search) || lower_contains(t.content, search) ||
                           std::any_of(t.tags.begin(), t.tags.end(),
                                       [&](const std::string& tag) { return lower_contains(tag, search); });
        if (match) kept.push_back(codec::to_value(t));
    }
    const std::size_t count = kept.size();
    return codec::json{{"count", count}, {"templates", std::move(kept)}};
}

codec::json tool_style_kit_list(const ToolCallContext& call) {
    const std::string search = listing_search(call);
    codec::json kept = codec::json::array();
    for (const auto& k : vault::read_style_kits(call.vault_root)) {
        const bool match = search.empty() || lower_contains(k.name, search) ||
                           lower_contains(k.tagline.value_or(std::string()), search) ||
                           std::any_of(k.positive_directives.begin(), k.positive_directives.end(),
                                       [&](const std::string& d) { return lower_contains(d, search); });
        if (match) kept.push_back(codec::to_value(k));
    }
    const std::size_t count = kept.size();
    return codec::json{{"count", count}, {"style_kits", std::move(kept)}};
}

codec::json tool_vault_health(const ToolCallContext& call) {
    ToolIndex index(call);
    return tool_step(BrevonixErrorCode::Internal, [&] {
        return codec::to_value(vault::check_and_repair_vault_health(call.vault_root, *index, false));
    });
}

}  // namespace brevonix::mcp_host
