// The agent tools that change the vault's organisation or add to it, and the context pack.
// None of their changes enters the undo history: an agent's edit is not the user's.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "agent/review_inbox.h"
#include "agent_tools/tool_bodies.h"
#include "agent_tools/tool_index.h"
#include "catalogue/organization.h"
#include "common/encoding.h"
#include "common/text.h"
#include "delivery/share_ai.h"
#include "ingest/ingest_core.h"
#include "ingest/text_artifacts.h"

namespace brevonix::mcp_host {

namespace {

constexpr const char* kDefaultArtifactTitle = "AI Agent Artifact";
constexpr std::uint32_t kContextPackMaxFrames = 20;

// A JSON integer limited to 0..5; fractions, integers of 2^63 or more and other types are
// absent.
std::optional<std::int32_t> rating_of(const ToolCallContext& call) {
    const codec::json* v = call.member("rating");
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), 5));
    }
    if (v->is_number_integer())
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v->get<std::int64_t>(), 0, 5));
    return std::nullopt;
}

}  // namespace

codec::json tool_asset_organize(const ToolCallContext& call) {
    const std::string asset_id = call.required_text("asset_id", "Missing `asset_id`");
    ToolIndex index(call);
    std::optional<std::vector<std::string>> tags = call.id_list("tags");
    if (const codec::json* add = call.member("add_tags"); add && add->is_array()) {
        const db::AssetDetail current = tool_step(BrevonixErrorCode::AssetNotFound, [&] {
            return db::get_asset_detail(*index, call.vault_root, asset_id, call.port, call.media_key);
        });
        std::vector<std::string> merged = tags ? *tags : current.item.tags;
        for (const auto& e : *add) {
            if (!e.is_string()) continue;
            const std::string t(text::trim(e.get_ref<const std::string&>()));
            if (t.empty() || std::find(merged.begin(), merged.end(), t) != merged.end()) continue;
            merged.push_back(t);
        }
        tags = std::move(merged);
    }
    vault::UpdateAssetMetaPatch patch;
    patch.asset_id = asset_id;
    patch.title = call.raw_text("title");
    patch.project_id = call.raw_text("project_id");
    patch.tags = std::move(tags);
    patch.rating = rating_of(call);
    patch.is_favorite = call.flag("is_favorite");
    patch.notes = call.raw_text("notes");
    patch.workflow_status = call.raw_text("workflow_status");
    tool_step(BrevonixErrorCode::InvalidInput,
              [&] { (void)vault::update_asset_organization_with_undo(call.vault_root, *index, patch); });

    unsigned resolved = 0;
    const auto resolve_ids = call.id_list("resolve_annotation_ids").value_or(std::vector<std::string>{});
    if (!resolve_ids.empty())
        resolved =
            resolve_asset_annotations_and_inbox(call.config_dir, call.vault_root, *index, asset_id, resolve_ids,
                                                call.raw_text("agent_reply"), std::nullopt, call.port, call.media_key);
    call.changed = true;

    const db::AssetDetail after = tool_step(BrevonixErrorCode::Internal, [&] {
        return db::get_asset_detail(*index, call.vault_root, asset_id, call.port, call.media_key);
    });
    return codec::json{{"asset_id", after.item.id},
                       {"is_favorite", after.item.is_favorite},
                       {"ok", true},
                       {"rating", after.item.rating},
                       {"resolved_annotations", resolved},
                       {"tags", after.item.tags},
                       {"title", json_or_null(after.item.title)},
                       {"workflow_status", json_or_null(after.item.workflow_status)}};
}

codec::json tool_asset_ingest_artifact(const ToolCallContext& call) {
    const std::string title = call.trimmed_text("title").value_or(kDefaultArtifactTitle);
    const auto tags = call.id_list("tags");
    auto parent_ids = call.id_list("parent_asset_ids");
    if (parent_ids && parent_ids->empty()) parent_ids.reset();
    const auto edge_type = call.trimmed_text("lineage_edge_type");
    const auto resolve_ids = call.id_list("resolve_annotation_ids").value_or(std::vector<std::string>{});
    const auto agent_reply = call.raw_text("agent_reply");
    const auto parent_id = call.raw_text("parent_asset_id");
    ToolIndex index(call);

    models::IngestAssetResult result;
    if (const auto b64 = call.trimmed_text("bytes_base64")) {
        const std::size_t comma = b64->find(',');
        const std::string_view encoded =
            comma == std::string::npos ? std::string_view(*b64) : std::string_view(*b64).substr(comma + 1);
        std::string bytes;
        try {
            bytes = encoding::base64_decode(encoded);
        } catch (const encoding::DecodeError& e) {
            fail_invalid(fmt::format("Invalid `bytes_base64`: {}", e.what()));
        }
        models::IngestAssetPayload payload;
        payload.provider = "cli:" + call.client_name;
        payload.origin_type = parent_id || parent_ids ? "local_edit" : "import";
        payload.title = title;
        payload.media_type = call.raw_text("media_type");
        payload.file_name = call.raw_text("file_name");
        payload.mime_type = call.raw_text("mime_type");
        payload.user_prompt = call.raw_text("user_prompt");
        payload.project_id = call.raw_text("project_id");
        payload.tags = tags;
        payload.parent_asset_id = parent_id;
        payload.parent_asset_ids = parent_ids;
        payload.lineage_edge_type = edge_type;
        result = tool_step(BrevonixErrorCode::InvalidInput, [&] {
            return vault::ingest_asset_bytes_with_edge_override(call.vault_root, *index, payload, bytes, std::nullopt);
        });
    } else if (const auto content = call.raw_text("content")) {
        models::IngestTextArtifactRequest request;
        request.title = title;
        request.media_type = call.raw_text("media_type").value_or("document");
        request.file_name = call.raw_text("file_name");
        request.mime_type = call.raw_text("mime_type");
        request.code_language = call.raw_text("code_language");
        request.content = *content;
        request.provider = "mcp:" + call.client_name;
        request.user_prompt = call.raw_text("user_prompt");
        request.project_id = call.raw_text("project_id");
        request.tags = tags;
        request.parent_asset_id = parent_id;
        request.parent_asset_ids = parent_ids;
        request.lineage_edge_type = edge_type;
        result = tool_step(BrevonixErrorCode::InvalidInput,
                           [&] { return vault::ingest_text_artifact(call.vault_root, *index, request); });
    } else {
        fail_invalid("Missing `content` or `bytes_base64`");
    }

    unsigned resolved = 0;
    if (!resolve_ids.empty()) {
        // The assets this artifact answers: the named parent, then the listed ones not named yet.
        std::vector<std::string> answered;
        if (parent_id) {
            const std::string trimmed(text::trim(*parent_id));
            if (!trimmed.empty()) answered.push_back(trimmed);
        }
        for (const auto& id : parent_ids.value_or(std::vector<std::string>{}))
            if (std::find(answered.begin(), answered.end(), id) == answered.end()) answered.push_back(id);
        for (const auto& parent : answered)
            resolved +=
                resolve_asset_annotations_and_inbox(call.config_dir, call.vault_root, *index, parent, resolve_ids,
                                                    agent_reply, result.asset_id, call.port, call.media_key);
    }
    call.changed = true;
    return codec::json{{"asset_id", result.asset_id},
                       {"deduplicated", result.deduplicated},
                       {"resolved_annotations", resolved},
                       {"root_asset_id", result.root_asset_id},
                       {"vault_ready", result.vault_ready}};
}

codec::json tool_asset_context_pack(const ToolCallContext& call) {
    const std::string asset_id = call.required_text("asset_id", "Missing `asset_id`");
    const auto max_frames = call.bounded_count("max_frames", kContextPackMaxFrames);
    ToolIndex index(call);
    const auto pack = tool_step(BrevonixErrorCode::Internal, [&] {
        return share_ai::build_asset_context_pack(call.vault_root, *index, asset_id, call.port, call.media_key,
                                                  max_frames ? std::optional<unsigned>(*max_frames) : std::nullopt,
                                                  false);
    });
    codec::json out = codec::to_value(pack);
    try {
        const db::AssetDetail d = db::get_asset_detail(*index, call.vault_root, asset_id, call.port, call.media_key);
        out["open_annotations"] = open_annotations_json(d);
        if (const auto overlay = locked_overlay_of(d)) out["locked_overlay"] = codec::to_value(*overlay);
    } catch (const std::exception&) {
        // The pack itself is the answer; the annotations are extra.
    }
    return out;
}

}  // namespace brevonix::mcp_host
