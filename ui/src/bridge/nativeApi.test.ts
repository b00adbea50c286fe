import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nativeApi } from "./nativeApi.ts";

type Row = [method: string, args: unknown[], command: string, sent: Record<string, unknown>];

// The command contract: every bridge method in bridge-object order, called
// with its required arguments only; optional keys must arrive as null or as
// their listed default, in the command's decoding order.
const COMMANDS: Row[] = [
  ["getOverview", [], "get_vault_overview", {}],
  ["openOrCreateVault", [], "open_or_create_vault", { path: null }],
  [
    "createNewVault",
    [{ vaultName: "vaultName-v" }],
    "cmd_create_new_vault",
    { parentDir: null, vaultName: "vaultName-v", seedSamples: false },
  ],
  ["inspectEagleLibrary", ["libraryPath-v"], "cmd_inspect_eagle_library", { libraryPath: "libraryPath-v" }],
  [
    "importEagleLibrary",
    [{ libraryPath: "libraryPath-v" }],
    "cmd_import_eagle_library",
    {
      libraryPath: "libraryPath-v",
      createNewVaultParent: null,
      newVaultName: null,
      includeDeleted: false,
      favoriteFiveStar: true,
      importId: null,
    },
  ],
  ["listAssets", [{ filter: 1 }], "cmd_list_assets", { filter: { filter: 1 } }],
  ["listAssetsPage", [{ filter: 1 }], "cmd_list_assets_page", { filter: { filter: 1 } }],
  [
    "detachAssetsFromLineage",
    [["assetIds-1"]],
    "cmd_detach_assets_from_lineage",
    { assetIds: ["assetIds-1"] },
  ],
  [
    "mergeAssetsIntoLineage",
    [["assetIds-1"], "targetAssetId-v"],
    "cmd_merge_assets_into_lineage",
    { assetIds: ["assetIds-1"], targetAssetId: "targetAssetId-v" },
  ],
  ["listConversations", [], "cmd_list_conversations", {}],
  ["listLineageChains", [], "cmd_list_lineage_chains", {}],
  ["listLineageChainHeaders", [], "cmd_list_lineage_chain_headers", { query: null }],
  [
    "getLineageChainDetail",
    ["rootAssetId-v"],
    "cmd_get_lineage_chain_detail",
    { rootAssetId: "rootAssetId-v" },
  ],
  [
    "assignConversationToProject",
    ["conversationId-v", "projectId-v"],
    "cmd_assign_conversation_to_project",
    { conversationId: "conversationId-v", projectId: "projectId-v" },
  ],
  ["saveAutomationConfig", [{ config: 1 }], "cmd_save_automation_config", { config: { config: 1 } }],
  ["runAutoOrganizeAll", [], "cmd_run_auto_organize_all", {}],
  ["setLineageCover", ["assetId-v"], "cmd_set_lineage_cover", { assetId: "assetId-v" }],
  ["undo", [], "cmd_undo", {}],
  ["redo", [], "cmd_redo", {}],
  ["upsertSmartFolder", [{ folder: 1 }], "cmd_upsert_smart_folder", { folder: { folder: 1 } }],
  ["deleteSmartFolder", ["folderId-v"], "cmd_delete_smart_folder", { folderId: "folderId-v" }],
  ["saveTagGroups", [[{ groups: 1 }]], "cmd_save_tag_groups", { groups: [{ groups: 1 }] }],
  [
    "renameOrMergeTag",
    ["oldName-v", "newName-v"],
    "cmd_rename_or_merge_tag",
    { oldName: "oldName-v", newName: "newName-v" },
  ],
  [
    "updateProject",
    [{ projectId: "projectId-v" }],
    "cmd_update_project",
    { projectId: "projectId-v", name: null, color: null, autoTags: null, parentId: null, description: null },
  ],
  ["exportLightAsset", [{ options: 1 }], "cmd_export_light_asset", { options: { options: 1 } }],
  [
    "reparentAssetInLineage",
    ["childAssetId-v", "newParentAssetId-v"],
    "cmd_reparent_asset_in_lineage",
    { childAssetId: "childAssetId-v", newParentAssetId: "newParentAssetId-v" },
  ],
  ["batchDeliverAssets", [{ options: 1 }], "cmd_batch_deliver_assets", { options: { options: 1 } }],
  ["exportAssetsToComputer", [{ options: 1 }], "cmd_export_assets_to_computer", { options: { options: 1 } }],
  ["getUpdaterConfig", [], "cmd_get_updater_config", {}],
  ["setUpdaterEndpoint", [], "cmd_set_updater_endpoint", { endpointOverride: null }],
  ["checkAppUpdate", [], "cmd_check_app_update", {}],
  ["installAppUpdate", [], "cmd_install_app_update", {}],
  [
    "exportRecipePack",
    ["templateId-v", "destPath-v"],
    "cmd_export_recipe_pack",
    { templateId: "templateId-v", destPath: "destPath-v" },
  ],
  ["importRecipePack", ["packPath-v"], "cmd_import_recipe_pack", { packPath: "packPath-v" }],
  ["checkVaultHealth", [true], "cmd_check_vault_health", { autoRepair: true }],
  ["exportDiagnosticBundle", ["destPath-v"], "cmd_export_diagnostic_bundle", { destPath: "destPath-v" }],
  [
    "writeBase64File",
    ["destPath-v", "dataBase64-v"],
    "cmd_write_base64_file",
    { destPath: "destPath-v", dataBase64: "dataBase64-v" },
  ],
  ["pushToEagle", ["assetId-v"], "cmd_push_to_eagle", { assetId: "assetId-v", eagleUrl: null }],
  [
    "ingestAnnotatedRef",
    [{ parentAssetId: "parentAssetId-v", imageBase64: "imageBase64-v" }],
    "cmd_ingest_annotated_ref",
    { parentAssetId: "parentAssetId-v", imageBase64: "imageBase64-v", title: null },
  ],
  [
    "copyImageToClipboard",
    ["fileAbsPath-v"],
    "cmd_copy_image_to_clipboard",
    { fileAbsPath: "fileAbsPath-v" },
  ],
  [
    "exportAsset",
    ["fileAbsPath-v", "destPath-v"],
    "cmd_export_asset",
    { fileAbsPath: "fileAbsPath-v", destPath: "destPath-v" },
  ],
  ["upsertPromptTemplate", [{ template: 1 }], "cmd_upsert_prompt_template", { template: { template: 1 } }],
  ["deletePromptTemplate", ["templateId-v"], "cmd_delete_prompt_template", { templateId: "templateId-v" }],
  ["getAssetDetail", ["assetId-v"], "cmd_get_asset_detail", { assetId: "assetId-v" }],
  ["updateAssetMeta", [{ patch: 1 }], "cmd_update_asset_meta", { patch: { patch: 1 } }],
  ["batchUpdateAssets", [{ batch: 1 }], "cmd_batch_update_assets", { batch: { batch: 1 } }],
  [
    "permanentlyDeleteAssets",
    [["assetIds-1"]],
    "cmd_permanently_delete_assets",
    { assetIds: ["assetIds-1"] },
  ],
  [
    "ingestClipboardImage",
    [{ imageBase64: "imageBase64-v" }],
    "cmd_ingest_clipboard_image",
    { imageBase64: "imageBase64-v", projectId: null, categoryId: null },
  ],
  [
    "createProject",
    ["name-v"],
    "cmd_create_project",
    { name: "name-v", color: null, parentId: null, description: null },
  ],
  ["deleteProject", ["projectId-v"], "cmd_delete_project", { projectId: "projectId-v" }],
  ["createCategory", ["name-v"], "cmd_create_category", { name: "name-v" }],
  ["deleteCategory", ["categoryId-v"], "cmd_delete_category", { categoryId: "categoryId-v" }],
  [
    "importLocalFiles",
    [{ paths: ["paths-1"] }],
    "cmd_import_local_files",
    { paths: ["paths-1"], projectId: null, categoryId: null, parentAssetId: null, importId: null },
  ],
  ["cancelImport", ["importId-v"], "cmd_cancel_import", { importId: "importId-v" }],
  [
    "stageUploadChunk",
    [{ uploadId: "upload-v", fileName: "a.pdf", offset: 4, dataBase64: "QQ==", done: true }],
    "cmd_stage_upload_chunk",
    { uploadId: "upload-v", fileName: "a.pdf", offset: 4, dataBase64: "QQ==", done: true },
  ],
  ["discardStagedUpload", ["upload-v"], "cmd_discard_staged_upload", { uploadId: "upload-v" }],
  [
    "inspectChatGptExport",
    [{ sourcePath: "sourcePath-v" }],
    "cmd_inspect_chatgpt_export",
    { sourcePath: "sourcePath-v", sinceMs: null, untilMs: null },
  ],
  ["importChatGptExport", [{ options: 1 }, "imp-v"], "cmd_import_chatgpt_export", { options: { options: 1 }, importId: "imp-v" }],
  ["getPendingBackfill", [], "cmd_get_pending_backfill", {}],
  ["clearPendingBackfill", [], "cmd_clear_pending_backfill", {}],
  ["rebuildIndex", [], "cmd_rebuild_index", {}],
  [
    "locateInConversation",
    ["canonicalUrl-v"],
    "cmd_locate_in_conversation",
    { canonicalUrl: "canonicalUrl-v", externalMsgId: null, promptSnippet: null },
  ],
  ["revealInFinder", ["fileAbsPath-v"], "cmd_reveal_in_finder", { fileAbsPath: "fileAbsPath-v" }],
  ["openExtensionFolder", [], "cmd_open_extension_folder", {}],
  ["openExternalUrl", ["url-v"], "cmd_open_external_url", { url: "url-v" }],
  [
    "openChromeExtensionsPage",
    [],
    "cmd_open_chrome_extensions_page",
    { browserApp: null, extensionsUrl: null },
  ],
  ["pickBatchWinner", ["assetId-v"], "cmd_pick_batch_winner", { assetId: "assetId-v" }],
  ["seedSampleProject", [], "cmd_seed_sample_project", {}],
  ["clearSampleProject", [], "cmd_clear_sample_project", {}],
  [
    "openInEditor",
    ["assetId-v"],
    "cmd_open_in_editor",
    { assetId: "assetId-v", editorApp: null, editorName: null },
  ],
  [
    "launchRemixIntent",
    [{ primaryAssetId: "primaryAssetId-v" }],
    "cmd_launch_remix_intent",
    {
      primaryAssetId: "primaryAssetId-v",
      refAssetIds: [],
      draftPrompt: null,
      targetProvider: "chatgpt",
      workbenchSessionId: null,
    },
  ],
  ["respondPairRequest", ["nonce-v", true], "cmd_respond_pair_request", { nonce: "nonce-v", approve: true }],
  ["revokeExtension", ["extensionId-v"], "cmd_revoke_extension", { extensionId: "extensionId-v" }],
  ["ingestTextArtifact", [{ request: 1 }], "cmd_ingest_text_artifact", { request: { request: 1 } }],
  ["extractPptxImages", ["assetId-v"], "cmd_extract_pptx_images", { assetId: "assetId-v" }],
  ["extractDocxImages", ["assetId-v"], "cmd_extract_docx_images", { assetId: "assetId-v" }],
  ["readSpreadsheetData", ["assetId-v"], "cmd_read_spreadsheet_data", { assetId: "assetId-v" }],
  [
    "previewArchiveEntry",
    ["assetId-v", "entryPath-v"],
    "cmd_preview_archive_entry",
    { assetId: "assetId-v", entryPath: "entryPath-v" },
  ],
  ["getWorkspaceInsights", [], "cmd_get_workspace_insights", {}],
  ["getAssetTextContent", ["assetId-v"], "cmd_get_asset_text_content", { assetId: "assetId-v" }],
  ["readEpubBook", ["assetId-v"], "cmd_read_epub_book", { assetId: "assetId-v" }],
  ["inspectSqliteDatabase", ["assetId-v"], "cmd_inspect_sqlite_database", { assetId: "assetId-v" }],
  [
    "querySqliteDatabase",
    [{ assetId: "assetId-v" }],
    "cmd_query_sqlite_database",
    { assetId: "assetId-v", table: null, sql: null, limit: 100, offset: 0 },
  ],
  ["quickEditImage", [{ request: 1 }], "cmd_quick_edit_image", { request: { request: 1 } }],
  ["deriveProImagePng", ["assetId-v"], "cmd_derive_pro_image_png", { assetId: "assetId-v" }],
  ["listLocalDirectory", [], "cmd_list_local_directory", { dirPath: null, showHidden: false }],
  ["getStudioBranding", [], "cmd_get_studio_branding", {}],
  ["updateStudioBranding", [{ branding: 1 }], "cmd_update_studio_branding", { branding: { branding: 1 } }],
  ["setWindowAlwaysOnTop", [true], "cmd_set_window_always_on_top", { pinned: true }],
  ["updateAppPreferences", [{ patch: 1 }], "cmd_update_app_preferences", { patch: { patch: 1 } }],
  ["openVaultInFinder", [], "cmd_open_vault_in_finder", {}],
  ["getPerfCacheStats", [], "cmd_get_perf_cache_stats", {}],
  ["updatePerfCacheConfig", [{ config: 1 }], "cmd_update_perf_cache_config", { config: { config: 1 } }],
  ["clearThumbCache", [], "cmd_clear_thumb_cache", {}],
  ["listPlugins", [], "cmd_list_plugins", {}],
  [
    "setPluginEnabled",
    ["pluginId-v", true],
    "cmd_set_plugin_enabled",
    { pluginId: "pluginId-v", enabled: true },
  ],
  ["installPluginZip", ["zipPath-v"], "cmd_install_plugin_zip", { zipPath: "zipPath-v" }],
  ["importEaglePlugin", ["sourcePath-v"], "cmd_import_eagle_plugin", { sourcePath: "sourcePath-v" }],
  ["mountAgentSkillPlugin", [{ request: 1 }], "cmd_mount_agent_skill_plugin", { request: { request: 1 } }],
  ["getSmartAiConfig", [], "cmd_get_smart_ai_config", {}],
  ["updateSmartAiConfig", [{ patch: 1 }], "cmd_update_smart_ai_config", { patch: { patch: 1 } }],
  ["testSmartAiConnection", [], "cmd_test_smart_ai_connection", {}],
  ["batchRunVisionOcr", [], "cmd_batch_run_vision_ocr", { limit: 60 }],
  ["scanVisualClusters", [], "cmd_scan_visual_clusters", { maxHamming: 8 }],
  [
    "resolveVisualCluster",
    [{ keepAssetId: "keepAssetId-v", otherAssetIds: ["otherAssetIds-1"], action: "action-v" }],
    "cmd_resolve_visual_cluster",
    { keepAssetId: "keepAssetId-v", otherAssetIds: ["otherAssetIds-1"], action: "action-v" },
  ],
  ["scanTagHygiene", [], "cmd_scan_tag_hygiene", {}],
  [
    "generateSmartOrganizePlan",
    [{}],
    "cmd_generate_smart_organize_plan",
    { scope: "unassigned", assetIds: [], useVisionAi: false, limit: 30 },
  ],
  ["applySmartOrganizePlan", [[{ items: 1 }]], "cmd_apply_smart_organize_plan", { items: [{ items: 1 }] }],
  ["listWatchFolders", [], "cmd_list_watch_folders", {}],
  [
    "upsertWatchFolder",
    [{ path: "path-v" }],
    "cmd_upsert_watch_folder",
    { path: "path-v", label: null, enabled: true, defaultProjectId: null, autoTrashSource: false },
  ],
  ["removeWatchFolder", ["pathOrId-v"], "cmd_remove_watch_folder", { pathOrId: "pathOrId-v" }],
  [
    "ingestWatchFolderBatch",
    [{ paths: ["paths-1"] }],
    "cmd_ingest_watch_folder_batch",
    { paths: ["paths-1"], projectId: null, moveSourceToTrash: false },
  ],
  ["linkDevPlugin", ["folderPath-v"], "cmd_link_dev_plugin", { folderPath: "folderPath-v" }],
  ["uninstallPlugin", ["pluginId-v"], "cmd_uninstall_plugin", { pluginId: "pluginId-v" }],
  [
    "packPluginZip",
    ["srcDir-v", "destZip-v"],
    "cmd_pack_plugin_zip",
    { srcDir: "srcDir-v", destZip: "destZip-v" },
  ],
  [
    "scaffoldPluginTemplate",
    [{ kind: "kind-v", destDir: "destDir-v", pluginId: "pluginId-v", pluginName: "pluginName-v" }],
    "cmd_scaffold_plugin_template",
    { kind: "kind-v", destDir: "destDir-v", pluginId: "pluginId-v", pluginName: "pluginName-v" },
  ],
  ["openPluginWindow", ["pluginId-v"], "cmd_open_plugin_window", { pluginId: "pluginId-v", theme: "dark" }],
  ["listCliTools", [], "cmd_list_cli_tools", {}],
  [
    "setCustomCliPath",
    ["toolName-v"],
    "cmd_set_custom_cli_path",
    { toolName: "toolName-v", binaryPath: null },
  ],
  ["getPluginLogs", [], "cmd_get_plugin_logs", {}],
  ["syncPluginSelection", [["assetIds-1"]], "cmd_sync_plugin_selection", { assetIds: ["assetIds-1"] }],
  [
    "executeApprovedCliAction",
    [{ pluginId: "pluginId-v", actionId: "actionId-v" }],
    "cmd_execute_approved_cli_action",
    {
      pluginId: "pluginId-v",
      actionId: "actionId-v",
      assetId: null,
      assetIds: null,
      actionParams: null,
      trustPermanently: false,
    },
  ],
  ["getExtensionHubStatus", [], "cmd_get_extension_hub_status", {}],
  ["testExtensionConnection", [], "cmd_test_extension_connection", {}],
  ["repairExtensionBundle", [], "cmd_repair_extension_bundle", {}],
  ["extensionInstallHelp", [], "cmd_extension_install_help", { browserId: null }],
  ["listDiscoveredResources", [], "cmd_list_discovered_resources", {}],
  [
    "dismissDiscoveredResource",
    ["discoveredId-v"],
    "cmd_dismiss_discovered_resource",
    { discoveredId: "discoveredId-v" },
  ],
  ["clearDiscoveredResources", [], "cmd_clear_discovered_resources", { includeIngested: false }],
  [
    "ingestDiscoveredResource",
    [{ discoveredId: "discoveredId-v" }],
    "cmd_ingest_discovered_resource",
    { discoveredId: "discoveredId-v", projectId: null, extraTags: null },
  ],
  ["getMcpHubStatus", [], "cmd_get_mcp_hub_status", {}],
  [
    "enqueueAgentReview",
    [{ assetId: "assetId-v" }],
    "cmd_enqueue_agent_review",
    { assetId: "assetId-v", annotationIds: null, note: null },
  ],
  ["listReviewInbox", [], "cmd_list_review_inbox", { includeResolved: false }],
  [
    "updateStageOverlay",
    [{ assetId: "assetId-v", overlay: { overlay: 1 } }],
    "cmd_update_stage_overlay",
    { assetId: "assetId-v", overlay: { overlay: 1 } },
  ],
  ["setMcpEnabled", [true], "cmd_set_mcp_enabled", { enabled: true }],
  [
    "setMcpToolEnabled",
    ["toolName-v", true],
    "cmd_set_mcp_tool_enabled",
    { toolName: "toolName-v", enabled: true },
  ],
  ["planMcpConfig", ["clientId-v"], "cmd_plan_mcp_config", { clientId: "clientId-v" }],
  ["writeMcpConfig", ["clientId-v"], "cmd_write_mcp_config", { clientId: "clientId-v" }],
  [
    "updateLocalCliOverride",
    [{ providerId: "providerId-v" }],
    "cmd_update_local_cli_override",
    { providerId: "providerId-v", binaryPath: null, enabled: null },
  ],
  ["runLocalCliRegister", ["providerId-v"], "cmd_run_local_cli_register", { providerId: "providerId-v" }],
  ["exportSkillMd", ["destPath-v"], "cmd_export_skill_md", { destPath: "destPath-v" }],
  [
    "shareAssetToAi",
    [{ assetId: "assetId-v" }],
    "cmd_share_asset_to_ai",
    { assetId: "assetId-v", maxFrames: null, writeClipboard: true },
  ],
  ["cancelMediaTask", ["taskId-v"], "cmd_cancel_media_task", { taskId: "taskId-v" }],
  ["getWhisperStatus", [], "cmd_get_whisper_status", {}],
  ["installWhisperVenv", [], "cmd_install_whisper_venv", { taskId: null }],
  [
    "transcribeMediaAsset",
    [{ assetId: "assetId-v" }],
    "cmd_transcribe_media_asset",
    { assetId: "assetId-v", model: null, language: null, taskId: null },
  ],
  [
    "burnSubtitlesIntoVideo",
    [{ videoAssetId: "videoAssetId-v", subtitleAssetId: "subtitleAssetId-v" }],
    "cmd_burn_subtitles_into_video",
    { videoAssetId: "videoAssetId-v", subtitleAssetId: "subtitleAssetId-v", taskId: null },
  ],
  ["translateSubtitleAsset", [{ request: 1 }], "cmd_translate_subtitle_asset", { request: { request: 1 } }],
  [
    "concatVideoAssets",
    [{ assetIds: ["assetIds-1"] }],
    "cmd_concat_video_assets",
    { assetIds: ["assetIds-1"], title: null, taskId: null },
  ],
  [
    "replaceVideoAudio",
    [{ videoAssetId: "videoAssetId-v", audioAssetId: "audioAssetId-v" }],
    "cmd_replace_video_audio",
    { videoAssetId: "videoAssetId-v", audioAssetId: "audioAssetId-v", mode: "replace", taskId: null },
  ],
  [
    "convertMediaAsset",
    [{ assetId: "assetId-v", targetFormat: "targetFormat-v" }],
    "cmd_convert_media_asset",
    { assetId: "assetId-v", targetFormat: "targetFormat-v", taskId: null },
  ],
  [
    "extractVideoStripFrames",
    ["assetId-v"],
    "cmd_extract_video_strip_frames",
    { assetId: "assetId-v", count: 8 },
  ],
  ["extractAudioPeaks", ["assetId-v"], "cmd_extract_audio_peaks", { assetId: "assetId-v", buckets: 80 }],
  ["setClipboardWatchEnabled", [true], "cmd_set_clipboard_watch_enabled", { enabled: true }],
  [
    "ingestClipboardCandidate",
    [{}],
    "cmd_ingest_clipboard_candidate",
    { projectId: null, parentAssetId: null },
  ],
  ["checkClipboardOnReady", [], "cmd_check_clipboard_on_ready", {}],
  [
    "applyClientReviewReceipt",
    [[{ items: 1 }]],
    "cmd_apply_client_review_receipt",
    { items: [{ items: 1 }] },
  ],
  ["listWorkflowPresets", [], "cmd_list_workflow_presets", {}],
  ["saveWorkflowPresets", [[{ presets: 1 }]], "cmd_save_workflow_presets", { presets: [{ presets: 1 }] }],
  ["listPresetStepCatalog", [], "cmd_list_preset_step_catalog", {}],
  ["cancelPresetRun", ["runId-v"], "cmd_cancel_preset_run", { runId: "runId-v" }],
  ["installBrevonixCli", [], "cmd_install_brevonix_cli", {}],
  ["upsertStyleKit", [{ kit: 1 }], "cmd_upsert_style_kit", { kit: { kit: 1 } }],
  ["deleteStyleKit", ["styleKitId-v"], "cmd_delete_style_kit", { styleKitId: "styleKitId-v" }],
  ["saveWorkbenchSession", [{ session: 1 }], "cmd_save_workbench_session", { session: { session: 1 } }],
  ["listWorkbenchSessions", [], "cmd_list_workbench_sessions", { limit: 8 }],
  ["workbenchCutoutSubject", [{ req: 1 }], "cmd_workbench_cutout_subject", { req: { req: 1 } }],
  ["composeReferenceSheet", [{ req: 1 }], "cmd_compose_reference_sheet", { req: { req: 1 } }],
  ["reframeAndPadAsset", [{ req: 1 }], "cmd_reframe_and_pad_asset", { req: { req: 1 } }],
  ["gradeImageAdjustments", [{ req: 1 }], "cmd_grade_image_adjustments", { req: { req: 1 } }],
  ["saveInpaintMaskComposite", [{ req: 1 }], "cmd_save_inpaint_mask_composite", { req: { req: 1 } }],
  ["distillRecipeFromAsset", ["assetId-v"], "cmd_distill_recipe_from_asset", { assetId: "assetId-v" }],
  [
    "incrementTemplateUsage",
    ["templateId-v"],
    "cmd_increment_template_usage",
    { templateId: "templateId-v", approvedDelta: 0 },
  ],
  ["getWorkspaceCockpit", [], "cmd_get_workspace_cockpit", {}],
  [
    "executeAssistantBatchPlan",
    [[{ actions: 1 }]],
    "cmd_execute_assistant_batch_plan",
    { actions: [{ actions: 1 }] },
  ],
  ["getComputeGatewayConfig", [], "cmd_get_compute_gateway_config", {}],
  [
    "updateComputeGatewayConfig",
    [{ patch: 1 }],
    "cmd_update_compute_gateway_config",
    { patch: { patch: 1 } },
  ],
  ["fetchKavrinoSnapshot", [], "cmd_fetch_kavrino_snapshot", {}],
  ["workbenchGenerateAi", [{ req: 1 }], "cmd_workbench_generate_ai", { req: { req: 1 } }],
  ["listAiJobs", [], "cmd_list_ai_jobs", { limit: 20 }],
  ["getAccountSummary", [], "cmd_account_get_summary", {}],
  [
    "accountSignInEmail",
    ["email-v", "password-v"],
    "cmd_account_sign_in_email",
    { email: "email-v", password: "password-v" },
  ],
  [
    "accountSignUpEmail",
    ["name-v", "email-v", "password-v"],
    "cmd_account_sign_up_email",
    { name: "name-v", email: "email-v", password: "password-v" },
  ],
  ["accountStartBrowserLogin", [], "cmd_account_start_browser_login", {}],
  ["accountSignOut", [], "cmd_account_sign_out", {}],
];

// Methods that pack their input into a snake_case request record.
const RECORD_BUILDERS: Row[] = [
  [
    "updateTextArtifactVersion",
    [{ parentAssetId: "ast_1", content: "# v2" }],
    "cmd_update_text_artifact_version",
    {
      request: {
        parent_asset_id: "ast_1",
        content: "# v2",
        title: null,
        edit_note: null,
        set_as_cover: true,
      },
    },
  ],
  [
    "extractVideoFrame",
    [{ videoAssetId: "ast_v", frameBase64: "AAAA", timestampMs: 0 }],
    "cmd_extract_video_frame",
    {
      request: {
        video_asset_id: "ast_v",
        frame_base64: "AAAA",
        timestamp_ms: 0,
        title: null,
        notes: null,
        set_as_cover: false,
      },
    },
  ],
  [
    "saveAssetEdit",
    [{ assetId: "ast_1", mode: "new_version", textContent: "", setAsCover: false }],
    "cmd_save_asset_edit",
    {
      request: {
        asset_id: "ast_1",
        mode: "new_version",
        text_content: "",
        bytes_base64: null,
        title: null,
        edit_note: null,
        file_name: null,
        mime_type: null,
        media_type: null,
        set_as_cover: false,
      },
    },
  ],
  [
    "saveSpreadsheetEdit",
    [{ assetId: "ast_1", mode: "overwrite", sheets: [{ name: "S1" }] }],
    "cmd_save_spreadsheet_edit",
    {
      request: {
        asset_id: "ast_1",
        mode: "overwrite",
        sheets: [{ name: "S1" }],
        edit_note: null,
        set_as_cover: null,
      },
    },
  ],
  [
    "patchPptxSlides",
    [{ assetId: "ast_1", mode: "new_version", edits: [] }],
    "cmd_patch_pptx_slides",
    { request: { asset_id: "ast_1", mode: "new_version", edits: [], edit_note: null, set_as_cover: null } },
  ],
  [
    "trimOrConvertMediaAsset",
    [{ assetId: "ast_1", action: "trim", mode: "new_version", startMs: -3.6, endMs: 1234.5 }],
    "cmd_trim_or_convert_media_asset",
    {
      request: {
        asset_id: "ast_1",
        action: "trim",
        mode: "new_version",
        start_ms: 0,
        end_ms: 1235,
        title: null,
        edit_note: null,
        set_as_cover: null,
      },
    },
  ],
  [
    "extractArchiveEntries",
    ["ast_zip", ["a.png", "b/c.txt"]],
    "cmd_extract_archive_entries",
    { request: { asset_id: "ast_zip", entry_paths: ["a.png", "b/c.txt"] } },
  ],
  [
    "runWorkflowPreset",
    [{ preset_id: "pre_1" }],
    "cmd_run_workflow_preset",
    { request: { preset_id: "pre_1", asset_ids: [], project_id: null, dest_dir: null, is_trial: false } },
  ],
  [
    "previewAssistantBatchPlan",
    [{ instruction: "tag all" }],
    "cmd_preview_assistant_batch_plan",
    { req: { instruction: "tag all", selected_asset_ids: [], active_project_id: null } },
  ],
];

const GALLERY_ARGS = { assetIds: ["ast_1"], destPath: "/tmp/g.html", title: "Pitch", includePrompts: false };

// Calls a bridge method by name as a view would, with untyped arguments.
function callMethod(method: string, args: unknown[]): Promise<unknown> {
  const fn = (nativeApi as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[method];
  if (typeof fn !== "function") throw new Error(`no bridge method ${method}`);
  return fn(...args);
}

const invoke = vi.fn();

beforeEach(() => {
  invoke.mockReset().mockResolvedValue("answer");
  vi.stubGlobal("__BREVONIX_INTERNALS__", { invoke });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function lastCall(): [string, Record<string, unknown>] {
  expect(invoke).toHaveBeenCalledTimes(1);
  return invoke.mock.calls[0] as [string, Record<string, unknown>];
}

describe("nativeApi", () => {
  it("has exactly one method per command, in the bridge's order", () => {
    const table = [...COMMANDS, ...RECORD_BUILDERS].map(([method]) => method);
    table.push("exportOfflineGalleryHtml");
    expect(Object.keys(nativeApi)).toHaveLength(195);
    expect([...Object.keys(nativeApi)].sort()).toEqual([...table].sort());
    expect(Object.keys(nativeApi).slice(0, 5)).toEqual([
      "getOverview",
      "openOrCreateVault",
      "createNewVault",
      "inspectEagleLibrary",
      "importEagleLibrary",
    ]);
    expect(Object.keys(nativeApi).at(-1)).toBe("accountSignOut");
  });

  it.each([...COMMANDS, ...RECORD_BUILDERS])(
    "%s sends exactly its keys",
    async (method, args, command, sent) => {
      await expect(callMethod(method, args)).resolves.toBe("answer");
      const [name, sentArgs] = lastCall();
      expect(name).toBe(command);
      expect(sentArgs).toStrictEqual(sent);
      expect(Object.keys(sentArgs)).toEqual(Object.keys(sent));
    },
  );

  it("sends the offline gallery's own object as the whole argument object", async () => {
    await nativeApi.exportOfflineGalleryHtml(GALLERY_ARGS);
    const [name, sentArgs] = lastCall();
    expect(name).toBe("cmd_export_offline_gallery_html");
    expect(sentArgs).toBe(GALLERY_ARGS);
  });

  it.each([
    [
      "false, 0 and empty texts pass unchanged",
      () => nativeApi.querySqliteDatabase({ assetId: "a", sql: "", limit: 0, offset: 0 }),
      { assetId: "a", table: null, sql: "", limit: 0, offset: 0 },
    ],
    [
      "an omitted positional default applies",
      () => nativeApi.clearDiscoveredResources(),
      { includeIngested: false },
    ],
    [
      "an explicit null positional stays null",
      () => nativeApi.clearDiscoveredResources(null),
      { includeIngested: null },
    ],
    [
      "a nullish object field takes its default",
      () => nativeApi.upsertWatchFolder({ path: "/p", enabled: null, autoTrashSource: true }),
      { path: "/p", label: null, enabled: true, defaultProjectId: null, autoTrashSource: true },
    ],
    [
      "the organise plan works without an argument",
      () => nativeApi.generateSmartOrganizePlan(),
      { scope: "unassigned", assetIds: [], useVisionAi: false, limit: 30 },
    ],
    [
      "a clipboard candidate works without an argument",
      () => nativeApi.ingestClipboardCandidate(),
      { projectId: null, parentAssetId: null },
    ],
  ] as const)("%s", async (_case, run, sent) => {
    await run();
    expect(lastCall()[1]).toStrictEqual(sent);
  });

  it("passes results and failures through untouched", async () => {
    const overview = { vault_configured: true };
    invoke.mockResolvedValueOnce(overview);
    await expect(nativeApi.getOverview()).resolves.toBe(overview);
    const failure = '{"code":"VAULT_NOT_CONFIGURED","message":"未配置素材库"}';
    invoke.mockRejectedValueOnce(failure);
    await expect(nativeApi.rebuildIndex()).rejects.toBe(failure);
  });

  it("turns a synchronous throw or a missing bridge into a rejection", async () => {
    invoke.mockImplementationOnce(() => {
      throw new Error("handler gone");
    });
    await expect(nativeApi.listPlugins()).rejects.toThrow("handler gone");
    vi.stubGlobal("__BREVONIX_INTERNALS__", {});
    await expect(nativeApi.listPlugins()).rejects.toThrow(/^ShellError: /);
  });
});
