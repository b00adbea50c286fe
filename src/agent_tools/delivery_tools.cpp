// The agent tools that deliver copies out of the vault, run workflow presets and make new
// image versions by cut-out or padding.
#include <fmt/format.h>

#include "agent_tools/destination.h"
#include "agent_tools/tool_bodies.h"
#include "agent_tools/tool_index.h"
#include "common/atomic_write.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"
#include "delivery/batch_delivery.h"
#include "media/clean_encode.h"
#include "presets/preset_runner.h"
#include "presets/preset_store.h"
#include "workbench/cutout.h"
#include "workbench/reframe.h"

namespace brevonix::mcp_host {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kCleanCopyQuality = 92;
constexpr float kPadPaddingPct = 0.06F;
constexpr std::uint8_t kBatchDeliverQuality = 92;
constexpr std::uint32_t kSocialMaxEdge = 2048;

// The output format of a re-encoded image, from the destination's extension.
std::string_view clean_format_for(const fs::path& dest) {
    const std::string ext = dest.extension().string();
    if (ext.size() < 2 || !text::is_valid_utf8(ext)) return "png";
    std::string lower = ext.substr(1);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "jpg" || lower == "jpeg") return "jpg";
    if (lower == "webp") return "webp";
    return "png";
}

[[noreturn]] void fail_io(const std::exception& e) { fail_tool(BrevonixErrorCode::IoFailed, error_text(e)); }

struct CleanCopy {
    std::uint64_t bytes_written = 0;
    bool prompts_stripped = false;
};

// How one stored file leaves the vault. An image is decoded and encoded again from its pixels
// alone, so no prompt, EXIF, XMP or text chunk goes with it; every other kind (and an image
// the agent wants as stored) is copied byte for byte. Sanitisers for further kinds plug in
// here, keyed by the media type.
CleanCopy write_clean_copy(const db::AssetDetail& detail, const fs::path& dest, bool strip_prompts) {
    const fs::path source = detail.file_abs_path;
    if (detail.item.media_type == "image" && strip_prompts) {
        std::string bytes;
        try {
            bytes = read_file_bytes(source);
        } catch (const std::exception& e) {
            fail_io(e);
        }
        const auto clean = tool_step(BrevonixErrorCode::IoFailed, [&] {
            return delivery::encode_image_clean(bytes, clean_format_for(dest), kCleanCopyQuality, std::nullopt, true);
        });
        try {
            media::write_atomic_impl(dest, clean.bytes, false);
        } catch (const std::exception& e) {
            fail_io(e);
        }
        return {clean.bytes.size(), true};
    }
    try {
        return {media::copy_file_atomic(source, dest).size, false};
    } catch (const std::exception& e) {
        fail_io(e);
    }
}

}  // namespace

codec::json tool_deliver_clean_copy(const ToolCallContext& call) {
    const std::string asset_id = call.required_text("asset_id", "Missing `asset_id`");
    const std::string dest_text = call.required_text("dest_path", "Missing `dest_path`");
    const bool strip_prompts = call.flag("strip_prompts").value_or(true);
    const fs::path dest = checked_destination(call.vault_root, dest_text, "dest_path");
    ToolIndex index(call);
    const db::AssetDetail detail = tool_step(BrevonixErrorCode::AssetNotFound, [&] {
        return db::get_asset_detail(*index, call.vault_root, asset_id, call.port, call.media_key);
    });
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) fail_tool(BrevonixErrorCode::IoFailed, os_error_text(ec.value()));
    const CleanCopy copy = write_clean_copy(detail, dest, strip_prompts);
    return codec::json{{"asset_id", asset_id},
                       {"bytes_written", copy.bytes_written},
                       {"dest_path", text::from_utf8_lossy(dest.native())},
                       {"ok", true},
                       {"prompts_stripped", copy.prompts_stripped}};
}

codec::json tool_batch_deliver(const ToolCallContext& call) {
    const std::string dest_text = call.required_text("dest_dir", "Missing `dest_dir`");
    const fs::path dest = checked_destination(call.vault_root, dest_text, "dest_dir");
    const std::string mode = call.raw_text("delivery_mode").value_or("client");
    std::string mode_folded = mode;
    for (char& c : mode_folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool social = mode_folded == "social";

    // Agent deliveries carry no studio branding: every branding member keeps its default.
    delivery::BatchDeliverOptions options;
    options.asset_ids = call.id_list("asset_ids").value_or(std::vector<std::string>{});
    options.project_id = call.trimmed_text("project_id");
    options.covers_only = false;
    options.dest_dir = dest.string();
    options.format = call.raw_text("format").value_or("png");
    options.quality = kBatchDeliverQuality;
    if (social) options.max_edge = kSocialMaxEdge;
    options.strip_metadata = call.flag("strip_metadata").value_or(true);
    options.safe_anonymous_naming = options.strip_metadata;
    options.naming_template = "{index}_{title}";
    options.export_prompts_md = true;
    options.by_media_type = !social;
    options.delivery_mode = mode;
    if (social) options.social_platform = "xhs";
    options.generate_proposal_gallery = call.flag("generate_proposal_gallery").value_or(false);

    ToolIndex index(call);
    const auto report = tool_step(BrevonixErrorCode::IoFailed,
                                  [&] { return delivery::batch_deliver_assets(call.vault_root, *index, options); });
    return codec::to_value(report);
}

codec::json tool_preset_run(const ToolCallContext& call) {
    std::string action = "list";
    if (const codec::json* v = call.member("action"); v && v->is_string()) {
        action = std::string(text::trim(v->get_ref<const std::string&>()));
        for (char& c : action) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (action == "list") {
        codec::json presets = codec::json::array();
        for (const auto& preset : workflow_presets::load_workflow_presets(call.config_dir))
            if (preset.agent_enabled) presets.push_back(codec::to_value(preset));
        return codec::json{{"count", presets.size()}, {"presets", std::move(presets)}};
    }
    if (action == "run") {
        workflow_presets::WorkflowPresetRunRequest request;
        request.preset_id = call.required_text("preset_id", "Missing `preset_id` for preset_run action='run'");
        request.asset_ids = call.id_list("asset_ids").value_or(std::vector<std::string>{});
        request.project_id = call.trimmed_text("project_id");
        if (const auto dest = call.trimmed_text("dest_dir"))
            request.dest_dir = checked_destination(call.vault_root, *dest, "dest_dir").string();
        request.is_trial = false;

        // No events and no branding for agents; the undo entries are not the user's to undo.
        workflow_presets::PresetRunContext run;
        run.config_dir = call.config_dir;
        run.vault_root = call.vault_root;
        run.port = call.port;
        run.media_key = call.media_key;
        run.agent_caller = true;
        bool started = false;
        run.steps_started = &started;
        try {
            auto outcome = workflow_presets::execute_workflow_preset(run, request);
            call.changed = true;
            return codec::to_value(outcome.report);
        } catch (const AppError& e) {
            // Steps that ran before the failure keep their changes: the window refreshes.
            call.changed = started;
            if (e.structured()) throw ToolError(*e.structured());
            fail_tool(BrevonixErrorCode::Internal, e.what());
        }
    }
    fail_invalid(fmt::format("Unsupported preset_run action `{}` (expected `list` or `run`)", action));
}

codec::json tool_local_image_process(const ToolCallContext& call) {
    const std::string asset_id = call.required_text("asset_id", "Missing required `asset_id`");
    const std::string action = call.raw_text("action").value_or("vision_cutout");
    const auto bg_hex = call.raw_text("bg_hex");
    ToolIndex index(call);
    if (action == "smart_pad_ratio") {
        workbench_compose::ReframePadRequest request;
        request.asset_id = asset_id;
        request.target_ratio = call.raw_text("target_ratio").value_or("1:1");
        request.anchor = "center";
        request.padding_pct = kPadPaddingPct;
        request.bg_hex = bg_hex;
        request.generate_outpaint_mask = false;
        request.set_as_cover = true;
        const auto response = tool_step(BrevonixErrorCode::Internal, [&] {
            return workbench_compose::reframe_and_pad_asset(call.vault_root, *index, request, call.port,
                                                            call.media_key);
        });
        call.changed = true;
        return codec::json{{"action", "smart_pad_ratio"},
                           {"derived_asset_id", response.derived_asset.item.id},
                           {"ok", true},
                           {"target_ratio", request.target_ratio}};
    }
    if (action == "vision_cutout") {
        workbench_compose::WorkbenchCutoutRequest request;
        request.asset_id = asset_id;
        request.mode = "new_version";
        request.bg_hex = bg_hex;
        request.export_mask = false;
        request.set_as_cover = true;
        const auto response = tool_step(BrevonixErrorCode::Internal, [&] {
            return workbench_compose::cutout_asset_subject(call.vault_root, *index, request, call.port, call.media_key);
        });
        call.changed = true;
        codec::json derived = nullptr;
        if (response.derived_asset) derived = response.derived_asset->item.id;
        return codec::json{{"action", "vision_cutout"},
                           {"derived_asset_id", std::move(derived)},
                           {"elapsed_ms", response.elapsed_ms},
                           {"ok", true}};
    }
    fail_invalid(fmt::format(
        "Unsupported local_image_process action `{}` (expected `vision_cutout` or `smart_pad_ratio`)", action));
}

}  // namespace brevonix::mcp_host
