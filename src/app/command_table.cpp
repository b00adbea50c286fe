#include "app/command_table.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "common/errors.h"
#include "db/lineage_headers.h"
#include "imports/chatgpt_export_import.h"
#include "models/list_records.h"
#include "models/text_artifact.h"

namespace brevonix::app {

namespace {

// A record argument whose full reader belongs to its subsystem: until that reader is
// wired in, the value must at least have a record's shape (an object, or the array form).
void check_record_shape(const codec::json& v, std::string_view type_name) {
    if (v.is_object() || v.is_array()) return;
    codec::Reader r;
    r.invalid_type(codec::ojson(v), fmt::format("struct {}", type_name));
}

ArgSpec record(std::string_view key, std::string_view type_name) {
    return ArgSpec{key, false, [type_name](const codec::json& v) { check_record_shape(v, type_name); }};
}

ArgSpec record_list(std::string_view key, std::string_view type_name) {
    return ArgSpec{key, false, [type_name](const codec::json& v) {
                       codec::Reader r;
                       if (!v.is_array()) r.invalid_type(codec::ojson(v), "a sequence");
                       for (std::size_t i = 0; i < v.size(); ++i) {
                           if (v[i].is_object() || v[i].is_array()) continue;
                           r.enter(i);
                           r.invalid_type(codec::ojson(v[i]), fmt::format("struct {}", type_name));
                       }
                   }};
}

struct Row {
    std::string_view name;
    CommandMode mode;
    std::vector<ArgSpec> args;
    unsigned state;
};

// Commands that leave the default lane (synchronous: ordered; asynchronous: the short pool).
// Synchronous reads and cancels answer at once instead of waiting behind the ordered writes;
// work that may take long runs in a lane of its own kind.
constexpr std::pair<std::string_view, Lane> kCommandLanes[] = {
    // synchronous reads and cancels
    {"cmd_cancel_media_task", Lane::Short},
    {"cmd_cancel_import", Lane::Short},
    {"cmd_cancel_preset_run", Lane::Short},
    {"cmd_get_perf_cache_stats", Lane::Short},
    {"cmd_get_extension_hub_status", Lane::Short},
    {"cmd_get_studio_branding", Lane::Short},
    {"cmd_get_smart_ai_config", Lane::Short},
    {"cmd_get_compute_gateway_config", Lane::Short},
    {"cmd_get_updater_config", Lane::Short},
    {"cmd_get_plugin_logs", Lane::Short},
    {"cmd_get_pending_backfill", Lane::Short},
    {"cmd_list_watch_folders", Lane::Short},
    {"cmd_list_workbench_sessions", Lane::Short},
    {"cmd_list_discovered_resources", Lane::Short},
    {"cmd_list_workflow_presets", Lane::Short},
    {"cmd_list_preset_step_catalog", Lane::Short},
    {"cmd_list_review_inbox", Lane::Short},
    {"cmd_list_plugins", Lane::Short},
    {"cmd_list_cli_tools", Lane::Short},
    {"cmd_list_ai_jobs", Lane::Short},
    {"cmd_preview_assistant_batch_plan", Lane::Short},
    // other machines and programs
    {"cmd_account_get_summary", Lane::Outside},
    {"cmd_account_sign_in_email", Lane::Outside},
    {"cmd_account_sign_up_email", Lane::Outside},
    {"cmd_account_start_browser_login", Lane::Outside},
    {"cmd_check_app_update", Lane::Outside},
    {"cmd_install_app_update", Lane::Outside},
    {"cmd_fetch_kavrino_snapshot", Lane::Outside},
    {"cmd_test_smart_ai_connection", Lane::Outside},
    {"cmd_workbench_generate_ai", Lane::Outside},
    {"cmd_ingest_discovered_resource", Lane::Outside},
    {"cmd_ingest_annotated_ref", Lane::Outside},
    {"cmd_generate_smart_organize_plan", Lane::Outside},
    {"cmd_translate_subtitle_asset", Lane::Outside},
    {"cmd_push_to_eagle", Lane::Outside},
    {"cmd_install_whisper_venv", Lane::Outside},
    {"cmd_extension_install_help", Lane::Outside},
    // the agent hub's status probes the agent clients' programs (up to 1.2 s)
    {"cmd_get_mcp_hub_status", Lane::Outside},
    {"cmd_set_mcp_enabled", Lane::Outside},
    {"cmd_set_mcp_tool_enabled", Lane::Outside},
    {"cmd_update_local_cli_override", Lane::Outside},
    // child tools and heavy decoding
    {"cmd_transcribe_media_asset", Lane::Media},
    {"cmd_trim_or_convert_media_asset", Lane::Media},
    {"cmd_convert_media_asset", Lane::Media},
    {"cmd_concat_video_assets", Lane::Media},
    {"cmd_burn_subtitles_into_video", Lane::Media},
    {"cmd_replace_video_audio", Lane::Media},
    {"cmd_extract_video_frame", Lane::Media},
    {"cmd_extract_video_strip_frames", Lane::Media},
    {"cmd_extract_audio_peaks", Lane::Media},
    {"cmd_derive_pro_image_png", Lane::Media},
    {"cmd_quick_edit_image", Lane::Media},
    {"cmd_batch_run_vision_ocr", Lane::Media},
    {"cmd_scan_visual_clusters", Lane::Media},
    {"cmd_get_workspace_cockpit", Lane::Media},
    {"cmd_execute_assistant_batch_plan", Lane::Media},
    {"cmd_run_workflow_preset", Lane::Media},
    {"cmd_execute_approved_cli_action", Lane::Media},
    {"cmd_run_local_cli_register", Lane::Media},
    {"cmd_grade_image_adjustments", Lane::Media},
    {"cmd_reframe_and_pad_asset", Lane::Media},
    {"cmd_compose_reference_sheet", Lane::Media},
    {"cmd_save_inpaint_mask_composite", Lane::Media},
    {"cmd_workbench_cutout_subject", Lane::Media},
    // long file work
    {"open_or_create_vault", Lane::Files},
    {"cmd_create_new_vault", Lane::Files},
    {"cmd_rebuild_index", Lane::Files},
    {"cmd_check_vault_health", Lane::Files},
    {"cmd_import_local_files", Lane::Files},
    {"cmd_ingest_watch_folder_batch", Lane::Files},
    {"cmd_ingest_clipboard_image", Lane::Files},
    {"cmd_stage_upload_chunk", Lane::Files},
    {"cmd_discard_staged_upload", Lane::Files},
    {"cmd_import_chatgpt_export", Lane::Files},
    {"cmd_inspect_chatgpt_export", Lane::Files},
    {"cmd_import_eagle_library", Lane::Files},
    {"cmd_inspect_eagle_library", Lane::Files},
    {"cmd_import_recipe_pack", Lane::Files},
    {"cmd_export_recipe_pack", Lane::Files},
    {"cmd_export_assets_to_computer", Lane::Files},
    {"cmd_export_diagnostic_bundle", Lane::Files},
    {"cmd_export_light_asset", Lane::Files},
    {"cmd_export_offline_gallery_html", Lane::Files},
    {"cmd_export_asset", Lane::Files},
    {"cmd_batch_deliver_assets", Lane::Files},
    {"cmd_share_asset_to_ai", Lane::Files},
    {"cmd_extract_archive_entries", Lane::Files},
    {"cmd_extract_docx_images", Lane::Files},
    {"cmd_extract_pptx_images", Lane::Files},
    {"cmd_patch_pptx_slides", Lane::Files},
    {"cmd_run_auto_organize_all", Lane::Files},
    {"cmd_scan_tag_hygiene", Lane::Files},
    {"cmd_apply_smart_organize_plan", Lane::Files},
    {"cmd_apply_client_review_receipt", Lane::Files},
    {"cmd_pack_plugin_zip", Lane::Files},
    {"cmd_install_plugin_zip", Lane::Files},
    {"cmd_import_eagle_plugin", Lane::Files},
};

std::optional<Lane> table_lane_of(std::string_view name) {
    for (const auto& [command, lane] : kCommandLanes)
        if (command == name) return lane;
    return std::nullopt;
}

}  // namespace

void fail_not_available(std::string_view command) {
    throw AppError(StructuredError::make(BrevonixErrorCode::Internal,
                                         fmt::format("此功能在当前版本中尚未提供（{}）", command))
                       .with_next(fmt::format("The command {} is not available in this build of Brevonix.", command)));
}

CommandTable build_command_table() {
    const Row rows[] = {
    {"get_vault_overview", CommandMode::Async, {}, kSharedState},
    {"cmd_reveal_in_finder", CommandMode::Sync, {arg<std::string>("fileAbsPath")}, kNoState},
    {"cmd_list_local_directory", CommandMode::Async, {opt_arg<std::string>("dirPath"), opt_arg<bool>("showHidden")}, kSharedState},
    {"cmd_open_external_url", CommandMode::Sync, {arg<std::string>("url")}, kNoState},
    {"cmd_set_window_always_on_top", CommandMode::Sync, {arg<bool>("pinned")}, kSharedState | kAppHandle},
    {"cmd_update_app_preferences", CommandMode::Sync, {record("patch", "AppPreferencesPatch")}, kSharedState | kAppHandle},
    {"cmd_open_vault_in_finder", CommandMode::Sync, {}, kSharedState},
    {"cmd_list_conversations", CommandMode::Async, {}, kSharedState},
    {"cmd_list_lineage_chains", CommandMode::Async, {}, kSharedState},
    {"cmd_list_lineage_chain_headers", CommandMode::Async, {opt_arg<db::LineageChainHeadersQuery>("query")}, kSharedState},
    {"cmd_get_lineage_chain_detail", CommandMode::Async, {arg<std::string>("rootAssetId")}, kSharedState},
    {"cmd_get_asset_detail", CommandMode::Async, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_write_base64_file", CommandMode::Async, {arg<std::string>("destPath"), arg<std::string>("dataBase64")}, kNoState},
    {"open_or_create_vault", CommandMode::Async, {opt_arg<std::string>("path")}, kSharedState | kEditorWatches | kAppHandle},
    {"cmd_create_new_vault", CommandMode::Async, {opt_arg<std::string>("parentDir"), arg<std::string>("vaultName"), opt_arg<bool>("seedSamples")}, kSharedState | kEditorWatches | kAppHandle},
    {"cmd_export_asset", CommandMode::Sync, {arg<std::string>("fileAbsPath"), arg<std::string>("destPath")}, kSharedState},
    {"cmd_run_auto_organize_all", CommandMode::Async, {}, kSharedState},
    {"cmd_set_lineage_cover", CommandMode::Sync, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_rename_or_merge_tag", CommandMode::Sync, {arg<std::string>("oldName"), arg<std::string>("newName")}, kSharedState},
    {"cmd_update_project", CommandMode::Sync, {arg<std::string>("projectId"), opt_arg<std::string>("name"), opt_arg<std::string>("color"), opt_arg<std::vector<std::string>>("autoTags"), opt_arg<std::string>("parentId"), opt_arg<std::string>("description")}, kSharedState},
    {"cmd_check_vault_health", CommandMode::Async, {arg<bool>("autoRepair")}, kSharedState},
    {"cmd_copy_image_to_clipboard", CommandMode::Async, {arg<std::string>("fileAbsPath")}, kNoState},
    {"cmd_assign_conversation_to_project", CommandMode::Sync, {arg<std::string>("conversationId"), arg<std::string>("projectId")}, kSharedState},
    {"cmd_permanently_delete_assets", CommandMode::Async, {arg<std::vector<std::string>>("assetIds")}, kSharedState},
    {"cmd_delete_project", CommandMode::Async, {arg<std::string>("projectId")}, kSharedState},
    {"cmd_delete_category", CommandMode::Async, {arg<std::string>("categoryId")}, kSharedState},
    {"cmd_rebuild_index", CommandMode::Async, {}, kSharedState},
    {"cmd_seed_sample_project", CommandMode::Sync, {}, kSharedState},
    {"cmd_clear_sample_project", CommandMode::Sync, {}, kSharedState},
    {"cmd_get_asset_text_content", CommandMode::Async, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_update_stage_overlay", CommandMode::Async, {arg<std::string>("assetId"), record("overlay", "StageOverlaySpec")}, kSharedState | kAppHandle},
    {"cmd_ingest_annotated_ref", CommandMode::Async, {arg<std::string>("parentAssetId"), arg<std::string>("imageBase64"), opt_arg<std::string>("title")}, kSharedState},
    {"cmd_ingest_clipboard_image", CommandMode::Sync, {arg<std::string>("imageBase64"), opt_arg<std::string>("projectId"), opt_arg<std::string>("categoryId")}, kSharedState},
    {"cmd_import_local_files", CommandMode::Async, {arg<std::vector<std::string>>("paths"), opt_arg<std::string>("projectId"), opt_arg<std::string>("categoryId"), opt_arg<std::string>("parentAssetId"), opt_arg<std::string>("importId")}, kSharedState | kAppHandle},
    {"cmd_cancel_import", CommandMode::Sync, {arg<std::string>("importId")}, kNoState},
    {"cmd_stage_upload_chunk", CommandMode::Async, {arg<std::string>("uploadId"), arg<std::string>("fileName"), arg<std::uint64_t>("offset"), arg<std::string>("dataBase64"), opt_arg<bool>("done")}, kSharedState},
    {"cmd_discard_staged_upload", CommandMode::Async, {arg<std::string>("uploadId")}, kSharedState},
    {"cmd_ingest_text_artifact", CommandMode::Async, {arg<models::IngestTextArtifactRequest>("request")}, kSharedState},
    {"cmd_update_text_artifact_version", CommandMode::Async, {arg<models::UpdateTextArtifactVersionRequest>("request")}, kSharedState},
    {"cmd_extract_video_frame", CommandMode::Async, {record("request", "ExtractVideoFrameRequest")}, kSharedState},
    {"cmd_extract_pptx_images", CommandMode::Async, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_list_watch_folders", CommandMode::Sync, {}, kSharedState},
    {"cmd_upsert_watch_folder", CommandMode::Sync, {arg<std::string>("path"), opt_arg<std::string>("label"), opt_arg<bool>("enabled"), opt_arg<std::string>("defaultProjectId"), opt_arg<bool>("autoTrashSource")}, kSharedState},
    {"cmd_remove_watch_folder", CommandMode::Sync, {arg<std::string>("pathOrId")}, kSharedState},
    {"cmd_ingest_watch_folder_batch", CommandMode::Async, {arg<std::vector<std::string>>("paths"), opt_arg<std::string>("projectId"), opt_arg<bool>("moveSourceToTrash"), opt_arg<std::string>("importId")}, kSharedState | kAppHandle},
    {"cmd_list_assets", CommandMode::Async, {arg<db::AssetFilterQuery>("filter")}, kSharedState},
    {"cmd_list_assets_page", CommandMode::Async, {arg<db::AssetFilterQuery>("filter")}, kSharedState},
    {"cmd_save_automation_config", CommandMode::Sync, {record("config", "AutomationConfig")}, kSharedState},
    {"cmd_undo", CommandMode::Sync, {}, kSharedState},
    {"cmd_redo", CommandMode::Sync, {}, kSharedState},
    {"cmd_upsert_smart_folder", CommandMode::Sync, {record("folder", "SmartFolderRecord")}, kSharedState},
    {"cmd_delete_smart_folder", CommandMode::Sync, {arg<std::string>("folderId")}, kSharedState},
    {"cmd_save_tag_groups", CommandMode::Sync, {record_list("groups", "TagGroupRecord")}, kSharedState},
    {"cmd_reparent_asset_in_lineage", CommandMode::Async, {arg<std::string>("childAssetId"), arg<std::string>("newParentAssetId")}, kSharedState},
    {"cmd_upsert_prompt_template", CommandMode::Sync, {record("template", "PromptTemplateRecord")}, kSharedState},
    {"cmd_delete_prompt_template", CommandMode::Sync, {arg<std::string>("templateId")}, kSharedState},
    {"cmd_update_asset_meta", CommandMode::Async, {record("patch", "UpdateAssetMetaPatch")}, kSharedState},
    {"cmd_batch_update_assets", CommandMode::Async, {record("batch", "BatchUpdatePatch")}, kSharedState},
    {"cmd_detach_assets_from_lineage", CommandMode::Async, {arg<std::vector<std::string>>("assetIds")}, kSharedState},
    {"cmd_merge_assets_into_lineage", CommandMode::Async, {arg<std::vector<std::string>>("assetIds"), arg<std::string>("targetAssetId")}, kSharedState},
    {"cmd_create_project", CommandMode::Sync, {arg<std::string>("name"), opt_arg<std::string>("color"), opt_arg<std::string>("parentId"), opt_arg<std::string>("description")}, kSharedState},
    {"cmd_create_category", CommandMode::Sync, {arg<std::string>("name")}, kSharedState},
    {"cmd_pick_batch_winner", CommandMode::Sync, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_get_workspace_insights", CommandMode::Async, {}, kSharedState},
    {"cmd_update_studio_branding", CommandMode::Sync, {record("branding", "StudioBrandingConfig")}, kSharedState},
    {"cmd_get_studio_branding", CommandMode::Sync, {}, kSharedState},
    {"cmd_upsert_style_kit", CommandMode::Sync, {record("kit", "StyleKitRecord")}, kSharedState},
    {"cmd_delete_style_kit", CommandMode::Sync, {arg<std::string>("styleKitId")}, kSharedState},
    {"cmd_save_workbench_session", CommandMode::Sync, {record("session", "WorkbenchSessionRecord")}, kSharedState},
    {"cmd_list_workbench_sessions", CommandMode::Sync, {opt_arg<std::uint64_t>("limit")}, kSharedState},
    {"cmd_increment_template_usage", CommandMode::Sync, {arg<std::string>("templateId"), opt_arg<std::uint64_t>("approvedDelta")}, kSharedState},
    {"cmd_locate_in_conversation", CommandMode::Sync, {arg<std::string>("canonicalUrl"), opt_arg<std::string>("externalMsgId"), opt_arg<std::string>("promptSnippet")}, kNoState},
    {"cmd_open_extension_folder", CommandMode::Sync, {}, kSharedState},
    {"cmd_open_chrome_extensions_page", CommandMode::Sync, {opt_arg<std::string>("browserApp"), opt_arg<std::string>("extensionsUrl")}, kNoState},
    {"cmd_launch_remix_intent", CommandMode::Sync, {arg<std::string>("primaryAssetId"), arg<std::vector<std::string>>("refAssetIds"), opt_arg<std::string>("draftPrompt"), opt_arg<std::string>("targetProvider"), opt_arg<std::string>("workbenchSessionId")}, kSharedState},
    {"cmd_respond_pair_request", CommandMode::Sync, {arg<std::string>("nonce"), arg<bool>("approve")}, kSharedState},
    {"cmd_revoke_extension", CommandMode::Sync, {arg<std::string>("extensionId")}, kSharedState},
    {"cmd_get_extension_hub_status", CommandMode::Sync, {}, kSharedState},
    {"cmd_test_extension_connection", CommandMode::Sync, {}, kSharedState},
    {"cmd_repair_extension_bundle", CommandMode::Sync, {}, kSharedState | kAppHandle},
    {"cmd_extension_install_help", CommandMode::Sync, {opt_arg<std::string>("browserId")}, kSharedState | kAppHandle},
    {"cmd_list_discovered_resources", CommandMode::Sync, {}, kSharedState},
    {"cmd_dismiss_discovered_resource", CommandMode::Sync, {arg<std::string>("discoveredId")}, kSharedState | kAppHandle},
    {"cmd_clear_discovered_resources", CommandMode::Sync, {opt_arg<bool>("includeIngested")}, kSharedState | kAppHandle},
    {"cmd_ingest_discovered_resource", CommandMode::Async, {arg<std::string>("discoveredId"), opt_arg<std::string>("projectId"), opt_arg<std::vector<std::string>>("extraTags")}, kSharedState | kAppHandle},
    {"cmd_cancel_media_task", CommandMode::Sync, {arg<std::string>("taskId")}, kNoState},
    {"cmd_get_whisper_status", CommandMode::Async, {}, kNoState},
    {"cmd_install_whisper_venv", CommandMode::Async, {opt_arg<std::string>("taskId")}, kAppHandle},
    {"cmd_transcribe_media_asset", CommandMode::Async, {arg<std::string>("assetId"), opt_arg<std::string>("model"), opt_arg<std::string>("language"), opt_arg<std::string>("taskId")}, kSharedState | kAppHandle},
    {"cmd_burn_subtitles_into_video", CommandMode::Async, {arg<std::string>("videoAssetId"), arg<std::string>("subtitleAssetId"), opt_arg<std::string>("taskId")}, kSharedState | kAppHandle},
    {"cmd_translate_subtitle_asset", CommandMode::Async, {record("request", "SubtitleTranslateRequest")}, kSharedState | kAppHandle},
    {"cmd_save_asset_edit", CommandMode::Async, {record("request", "SaveAssetEditRequest")}, kSharedState},
    {"cmd_read_spreadsheet_data", CommandMode::Async, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_save_spreadsheet_edit", CommandMode::Async, {record("request", "SaveSpreadsheetEditRequest")}, kSharedState},
    {"cmd_patch_pptx_slides", CommandMode::Async, {record("request", "PatchPptxSlidesRequest")}, kSharedState},
    {"cmd_trim_or_convert_media_asset", CommandMode::Async, {record("request", "TrimMediaAssetRequest"), opt_arg<std::string>("taskId")}, kSharedState | kAppHandle},
    {"cmd_preview_archive_entry", CommandMode::Async, {arg<std::string>("assetId"), arg<std::string>("entryPath")}, kSharedState},
    {"cmd_extract_archive_entries", CommandMode::Async, {record("request", "ArchiveExtractRequest")}, kSharedState},
    {"cmd_extract_docx_images", CommandMode::Async, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_read_epub_book", CommandMode::Async, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_inspect_sqlite_database", CommandMode::Async, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_query_sqlite_database", CommandMode::Async, {arg<std::string>("assetId"), opt_arg<std::string>("table"), opt_arg<std::string>("sql"), opt_arg<std::uint64_t>("limit"), opt_arg<std::uint64_t>("offset")}, kSharedState},
    {"cmd_quick_edit_image", CommandMode::Async, {record("request", "QuickEditImageRequest")}, kSharedState},
    {"cmd_derive_pro_image_png", CommandMode::Async, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_concat_video_assets", CommandMode::Async, {arg<std::vector<std::string>>("assetIds"), opt_arg<std::string>("title"), opt_arg<std::string>("taskId")}, kSharedState | kAppHandle},
    {"cmd_replace_video_audio", CommandMode::Async, {arg<std::string>("videoAssetId"), arg<std::string>("audioAssetId"), opt_arg<std::string>("mode"), opt_arg<std::string>("taskId")}, kSharedState | kAppHandle},
    {"cmd_convert_media_asset", CommandMode::Async, {arg<std::string>("assetId"), arg<std::string>("targetFormat"), opt_arg<std::string>("taskId")}, kSharedState | kAppHandle},
    {"cmd_extract_video_strip_frames", CommandMode::Async, {arg<std::string>("assetId"), opt_arg<std::uint64_t>("count")}, kSharedState},
    {"cmd_extract_audio_peaks", CommandMode::Async, {arg<std::string>("assetId"), opt_arg<std::uint64_t>("buckets")}, kSharedState},
    {"cmd_get_smart_ai_config", CommandMode::Sync, {}, kSharedState},
    {"cmd_update_smart_ai_config", CommandMode::Sync, {record("patch", "SmartAiConfigUpdate")}, kSharedState},
    {"cmd_test_smart_ai_connection", CommandMode::Async, {}, kSharedState},
    {"cmd_batch_run_vision_ocr", CommandMode::Async, {opt_arg<std::uint64_t>("limit")}, kSharedState},
    {"cmd_scan_visual_clusters", CommandMode::Async, {opt_arg<std::uint32_t>("maxHamming")}, kSharedState},
    {"cmd_resolve_visual_cluster", CommandMode::Async, {arg<std::string>("keepAssetId"), arg<std::vector<std::string>>("otherAssetIds"), arg<std::string>("action")}, kSharedState},
    {"cmd_scan_tag_hygiene", CommandMode::Async, {}, kSharedState},
    {"cmd_generate_smart_organize_plan", CommandMode::Async, {opt_arg<std::string>("scope"), opt_arg<std::vector<std::string>>("assetIds"), opt_arg<bool>("useVisionAi"), opt_arg<std::uint64_t>("limit")}, kSharedState},
    {"cmd_apply_smart_organize_plan", CommandMode::Async, {record_list("items", "ApplySmartProposalItem")}, kSharedState},
    {"cmd_get_workspace_cockpit", CommandMode::Sync, {}, kSharedState},
    {"cmd_preview_assistant_batch_plan", CommandMode::Sync, {record("req", "AssistantPreviewRequest")}, kSharedState},
    {"cmd_execute_assistant_batch_plan", CommandMode::Sync, {record_list("actions", "AssistantPlanAction")}, kSharedState | kAppHandle},
    {"cmd_list_workflow_presets", CommandMode::Sync, {}, kSharedState},
    {"cmd_save_workflow_presets", CommandMode::Sync, {record_list("presets", "WorkflowPreset")}, kSharedState},
    {"cmd_list_preset_step_catalog", CommandMode::Sync, {}, kNoState},
    {"cmd_run_workflow_preset", CommandMode::Async, {record("request", "WorkflowPresetRunRequest")}, kSharedState | kAppHandle},
    {"cmd_cancel_preset_run", CommandMode::Sync, {arg<std::string>("runId")}, kNoState},
    {"cmd_workbench_cutout_subject", CommandMode::Sync, {record("req", "WorkbenchCutoutRequest")}, kSharedState | kAppHandle},
    {"cmd_compose_reference_sheet", CommandMode::Sync, {record("req", "ComposeReferenceSheetRequest")}, kSharedState | kAppHandle},
    {"cmd_reframe_and_pad_asset", CommandMode::Sync, {record("req", "ReframePadRequest")}, kSharedState | kAppHandle},
    {"cmd_grade_image_adjustments", CommandMode::Sync, {record("req", "GradeImageRequest")}, kSharedState | kAppHandle},
    {"cmd_save_inpaint_mask_composite", CommandMode::Sync, {record("req", "SaveMaskCompositeRequest")}, kSharedState | kAppHandle},
    {"cmd_distill_recipe_from_asset", CommandMode::Sync, {arg<std::string>("assetId")}, kSharedState},
    {"cmd_export_light_asset", CommandMode::Async, {record("options", "ExportLightOptions")}, kSharedState},
    {"cmd_batch_deliver_assets", CommandMode::Async, {record("options", "BatchDeliverOptions"), opt_arg<std::string>("taskId")}, kSharedState},
    {"cmd_export_assets_to_computer", CommandMode::Async, {record("options", "QuickExportOptions")}, kSharedState},
    {"cmd_export_recipe_pack", CommandMode::Async, {arg<std::string>("templateId"), arg<std::string>("destPath")}, kSharedState},
    {"cmd_import_recipe_pack", CommandMode::Async, {arg<std::string>("packPath")}, kSharedState},
    {"cmd_export_offline_gallery_html", CommandMode::Async, {arg<std::vector<std::string>>("assetIds"), arg<std::string>("destPath"), arg<std::string>("title"), arg<bool>("includePrompts"), opt_arg<std::string>("brandName"), opt_arg<std::string>("brandTagline"), opt_arg<std::string>("theme"), opt_arg<std::string>("accentHex"), opt_arg<std::string>("contactInfo"), opt_arg<bool>("showVexBadge"), opt_arg<std::string>("logoDataUrl"), opt_arg<bool>("hideAiProvider"), opt_arg<bool>("reviewWatermark"), opt_arg<std::string>("clientName"), opt_arg<std::string>("proposalVersion"), opt_arg<std::string>("galleryLang")}, kSharedState},
    {"cmd_export_diagnostic_bundle", CommandMode::Async, {arg<std::string>("destPath")}, kSharedState},
    {"cmd_share_asset_to_ai", CommandMode::Async, {arg<std::string>("assetId"), opt_arg<std::uint64_t>("maxFrames"), opt_arg<bool>("writeClipboard")}, kSharedState},
    {"cmd_apply_client_review_receipt", CommandMode::Async, {record_list("items", "ClientReviewReceiptItem")}, kSharedState | kAppHandle},
    {"cmd_inspect_eagle_library", CommandMode::Async, {arg<std::string>("libraryPath")}, kNoState},
    {"cmd_import_eagle_library", CommandMode::Async, {arg<std::string>("libraryPath"), opt_arg<std::string>("createNewVaultParent"), opt_arg<std::string>("newVaultName"), opt_arg<bool>("includeDeleted"), opt_arg<bool>("favoriteFiveStar"), opt_arg<std::string>("importId")}, kSharedState | kEditorWatches | kAppHandle},
    {"cmd_push_to_eagle", CommandMode::Async, {arg<std::string>("assetId"), opt_arg<std::string>("eagleUrl")}, kSharedState},
    {"cmd_inspect_chatgpt_export", CommandMode::Async, {arg<std::string>("sourcePath"), opt_arg<std::int64_t>("sinceMs"), opt_arg<std::int64_t>("untilMs")}, kSharedState},
    {"cmd_import_chatgpt_export", CommandMode::Async, {arg<chatgpt_export::ChatGptExportImportOptions>("options"), opt_arg<std::string>("importId")}, kSharedState | kAppHandle},
    {"cmd_get_pending_backfill", CommandMode::Sync, {}, kSharedState},
    {"cmd_clear_pending_backfill", CommandMode::Sync, {}, kSharedState},
    {"cmd_get_mcp_hub_status", CommandMode::Async, {}, kSharedState},
    {"cmd_enqueue_agent_review", CommandMode::Async, {arg<std::string>("assetId"), opt_arg<std::vector<std::string>>("annotationIds"), opt_arg<std::string>("note")}, kSharedState | kAppHandle},
    {"cmd_list_review_inbox", CommandMode::Sync, {opt_arg<bool>("includeResolved")}, kSharedState},
    {"cmd_set_mcp_enabled", CommandMode::Sync, {arg<bool>("enabled")}, kSharedState},
    {"cmd_set_mcp_tool_enabled", CommandMode::Sync, {arg<std::string>("toolName"), arg<bool>("enabled")}, kSharedState},
    {"cmd_plan_mcp_config", CommandMode::Sync, {arg<std::string>("clientId")}, kNoState},
    {"cmd_write_mcp_config", CommandMode::Sync, {arg<std::string>("clientId")}, kNoState},
    {"cmd_update_local_cli_override", CommandMode::Async, {arg<std::string>("providerId"), opt_arg<std::string>("binaryPath"), opt_arg<bool>("enabled")}, kSharedState},
    {"cmd_run_local_cli_register", CommandMode::Async, {arg<std::string>("providerId")}, kSharedState},
    {"cmd_export_skill_md", CommandMode::Sync, {arg<std::string>("destPath")}, kNoState},
    {"cmd_install_brevonix_cli", CommandMode::Sync, {}, kNoState},
    {"cmd_list_plugins", CommandMode::Sync, {}, kSharedState},
    {"cmd_set_plugin_enabled", CommandMode::Sync, {arg<std::string>("pluginId"), arg<bool>("enabled")}, kSharedState | kAppHandle},
    {"cmd_install_plugin_zip", CommandMode::Sync, {arg<std::string>("zipPath")}, kSharedState},
    {"cmd_import_eagle_plugin", CommandMode::Sync, {arg<std::string>("sourcePath")}, kSharedState},
    {"cmd_mount_agent_skill_plugin", CommandMode::Sync, {record("request", "MountAgentSkillRequest")}, kSharedState},
    {"cmd_link_dev_plugin", CommandMode::Sync, {arg<std::string>("folderPath")}, kSharedState | kDevWatcher | kAppHandle},
    {"cmd_uninstall_plugin", CommandMode::Sync, {arg<std::string>("pluginId")}, kSharedState | kDevWatcher | kAppHandle},
    {"cmd_pack_plugin_zip", CommandMode::Sync, {arg<std::string>("srcDir"), arg<std::string>("destZip")}, kNoState},
    {"cmd_scaffold_plugin_template", CommandMode::Sync, {arg<std::string>("kind"), arg<std::string>("destDir"), arg<std::string>("pluginId"), arg<std::string>("pluginName")}, kSharedState | kDevWatcher | kAppHandle},
    {"cmd_open_plugin_window", CommandMode::Sync, {arg<std::string>("pluginId"), opt_arg<std::string>("theme")}, kSharedState | kAppHandle},
    {"cmd_list_cli_tools", CommandMode::Sync, {}, kSharedState},
    {"cmd_set_custom_cli_path", CommandMode::Sync, {arg<std::string>("toolName"), opt_arg<std::string>("binaryPath")}, kSharedState},
    {"cmd_get_plugin_logs", CommandMode::Sync, {}, kSharedState},
    {"cmd_sync_plugin_selection", CommandMode::Sync, {arg<std::vector<std::string>>("assetIds")}, kSharedState},
    {"cmd_execute_approved_cli_action", CommandMode::Async, {arg<std::string>("pluginId"), arg<std::string>("actionId"), opt_arg<std::string>("assetId"), opt_arg<std::vector<std::string>>("assetIds"), opt_arg<codec::json>("actionParams"), arg<bool>("trustPermanently")}, kSharedState},
    {"cmd_get_compute_gateway_config", CommandMode::Sync, {}, kSharedState},
    {"cmd_update_compute_gateway_config", CommandMode::Sync, {record("patch", "ComputeGatewayConfigPatch")}, kSharedState},
    {"cmd_fetch_kavrino_snapshot", CommandMode::Async, {}, kSharedState},
    {"cmd_workbench_generate_ai", CommandMode::Async, {record("req", "WorkbenchGenerateRequest")}, kSharedState | kAppHandle},
    {"cmd_list_ai_jobs", CommandMode::Sync, {opt_arg<std::uint64_t>("limit")}, kSharedState},
    {"cmd_get_updater_config", CommandMode::Sync, {}, kSharedState},
    {"cmd_set_updater_endpoint", CommandMode::Sync, {opt_arg<std::string>("endpointOverride")}, kSharedState},
    {"cmd_check_app_update", CommandMode::Async, {}, kSharedState | kAppHandle},
    {"cmd_install_app_update", CommandMode::Async, {}, kSharedState | kAppHandle},
    {"cmd_open_in_editor", CommandMode::Sync, {arg<std::string>("assetId"), opt_arg<std::string>("editorApp"), opt_arg<std::string>("editorName")}, kSharedState | kEditorWatches | kAppHandle},
    {"cmd_account_get_summary", CommandMode::Async, {}, kSharedState},
    {"cmd_account_sign_in_email", CommandMode::Async, {arg<std::string>("email"), arg<std::string>("password")}, kSharedState | kAppHandle},
    {"cmd_account_sign_up_email", CommandMode::Async, {arg<std::string>("name"), arg<std::string>("email"), arg<std::string>("password")}, kSharedState | kAppHandle},
    {"cmd_account_start_browser_login", CommandMode::Async, {}, kSharedState | kAppHandle},
    {"cmd_account_sign_out", CommandMode::Sync, {}, kSharedState | kAppHandle},
    {"cmd_get_perf_cache_stats", CommandMode::Sync, {}, kSharedState},
    {"cmd_update_perf_cache_config", CommandMode::Sync, {record("config", "PerfCacheConfig")}, kSharedState},
    {"cmd_clear_thumb_cache", CommandMode::Sync, {}, kSharedState},
    {"cmd_set_clipboard_watch_enabled", CommandMode::Sync, {arg<bool>("enabled")}, kClipboard},
    {"cmd_ingest_clipboard_candidate", CommandMode::Async, {opt_arg<std::string>("projectId"), opt_arg<std::string>("parentAssetId")}, kSharedState | kAppHandle},
    {"cmd_check_clipboard_on_ready", CommandMode::Sync, {}, kClipboard | kAppHandle},
    };
    CommandTable table;
    for (const Row& row : rows) {
        std::string_view name = row.name;
        table.add(CommandSpec{row.name, row.mode, row.args, row.state,
                              [name](CommandContext&, const CommandArgs&) -> codec::ojson { fail_not_available(name); },
                              table_lane_of(name)});
    }
    for (const auto& [command, lane] : kCommandLanes)
        if (!table.find(command)) throw std::logic_error(fmt::format("the lane list names no command {}", command));
    return table;
}

}  // namespace brevonix::app
