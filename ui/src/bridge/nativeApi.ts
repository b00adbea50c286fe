import { invokeNative } from "./nativeTransport.ts";
import type * as R from "./records.ts";

/**
 * One method per native command. Each method is a single command call with the
 * literal command name and one argument object; results and failures pass
 * through untouched. Optional keys are always sent, as null when the caller
 * gives nothing, so the native side sees the same keys on every call.
 */

function call<T>(cmd: string, args: object): Promise<T> {
  return invokeNative<T>(cmd, args);
}

function wholeNonNegativeMs(ms: number): number {
  return Math.max(0, Math.round(ms));
}

/** One chunk of a file the page stages in the vault's work area for the file import. */
export interface StagedUploadChunkInput {
  uploadId: string;
  fileName: string;
  offset: number;
  dataBase64: string;
  done: boolean;
}

/** Bytes staged so far, and the staged file's path once the last chunk came. */
export interface StagedUploadChunkAnswer {
  received: number;
  path: string | null;
}

export interface TextArtifactVersionInput {
  parentAssetId: string;
  content: string;
  title?: string | null;
  editNote?: string | null;
  setAsCover?: boolean | null;
}

export interface VideoFrameInput {
  videoAssetId: string;
  frameBase64: string;
  timestampMs?: number | null;
  title?: string | null;
  notes?: string | null;
  setAsCover?: boolean | null;
}

export interface AssetEditInput {
  assetId: string;
  mode: string;
  textContent?: string | null;
  bytesBase64?: string | null;
  title?: string | null;
  editNote?: string | null;
  fileName?: string | null;
  mimeType?: string | null;
  mediaType?: string | null;
  setAsCover?: boolean | null;
}

export interface SpreadsheetEditInput {
  assetId: string;
  mode: string;
  sheets: unknown;
  editNote?: string | null;
  setAsCover?: boolean | null;
}

export interface PptxSlidesInput {
  assetId: string;
  mode: string;
  edits: unknown;
  editNote?: string | null;
  setAsCover?: boolean | null;
}

export interface TrimMediaInput {
  assetId: string;
  action: string;
  mode: string;
  startMs: number;
  endMs: number;
  title?: string | null;
  editNote?: string | null;
  setAsCover?: boolean | null;
}

export interface WorkflowPresetRunInput {
  preset_id: string;
  asset_ids?: string[] | null;
  project_id?: string | null;
  dest_dir?: string | null;
  is_trial?: boolean | null;
}

export interface AssistantPreviewInput {
  instruction: string;
  selected_asset_ids?: string[] | null;
  active_project_id?: string | null;
}

export interface OfflineGalleryArgs {
  assetIds: string[];
  destPath: string;
  title: string;
  includePrompts: boolean;
  brandName?: string | null;
  brandTagline?: string | null;
  theme?: string | null;
  accentHex?: string | null;
  contactInfo?: string | null;
  showVexBadge?: boolean | null;
  logoDataUrl?: string | null;
  hideAiProvider?: boolean | null;
  reviewWatermark?: boolean | null;
  clientName?: string | null;
  proposalVersion?: string | null;
  galleryLang?: string | null;
}

export const nativeApi = {
  getOverview: () => call<R.VaultOverviewState>("get_vault_overview", {}),
  openOrCreateVault: (path?: string | null) =>
    call<R.VaultOverviewState>("open_or_create_vault", { path: path ?? null }),
  createNewVault: (input: { parentDir?: string | null; vaultName: string; seedSamples?: boolean | null }) =>
    call<R.VaultOverviewState>("cmd_create_new_vault", {
      parentDir: input.parentDir ?? null,
      vaultName: input.vaultName,
      seedSamples: input.seedSamples ?? false,
    }),
  inspectEagleLibrary: (libraryPath: string) =>
    call<R.EagleLibraryPreview>("cmd_inspect_eagle_library", { libraryPath }),
  importEagleLibrary: (input: {
    libraryPath: string;
    createNewVaultParent?: string | null;
    newVaultName?: string | null;
    includeDeleted?: boolean | null;
    favoriteFiveStar?: boolean | null;
    /** Names the run for its "vault://import-progress" events and for `cancelImport`. */
    importId?: string | null;
  }) =>
    call<R.EagleImportReport>("cmd_import_eagle_library", {
      libraryPath: input.libraryPath,
      createNewVaultParent: input.createNewVaultParent ?? null,
      newVaultName: input.newVaultName ?? null,
      includeDeleted: input.includeDeleted ?? false,
      favoriteFiveStar: input.favoriteFiveStar ?? true,
      importId: input.importId ?? null,
    }),
  listAssets: (filter: R.AssetFilterQueryInput) => call<R.AssetListItem[]>("cmd_list_assets", { filter }),
  listAssetsPage: (filter: R.AssetFilterQueryInput) => call<R.AssetListPage>("cmd_list_assets_page", { filter }),
  detachAssetsFromLineage: (assetIds: string[]) =>
    call<number>("cmd_detach_assets_from_lineage", { assetIds }),
  mergeAssetsIntoLineage: (assetIds: string[], targetAssetId: string) =>
    call<number>("cmd_merge_assets_into_lineage", { assetIds, targetAssetId }),
  listConversations: () => call<R.ConversationGroupItem[]>("cmd_list_conversations", {}),
  listLineageChains: () => call<R.LineageChainSummary[]>("cmd_list_lineage_chains", {}),
  listLineageChainHeaders: (query?: R.LineageChainHeadersQueryInput | null) =>
    call<R.LineageChainHeadersPage>("cmd_list_lineage_chain_headers", { query: query ?? null }),
  getLineageChainDetail: (rootAssetId: string) =>
    call<R.LineageChainSummary | null>("cmd_get_lineage_chain_detail", { rootAssetId }),
  assignConversationToProject: (conversationId: string, projectId: string) =>
    call<number>("cmd_assign_conversation_to_project", { conversationId, projectId }),
  saveAutomationConfig: (config: R.AutomationConfigInput) =>
    call<R.VaultOverviewState>("cmd_save_automation_config", { config }),
  runAutoOrganizeAll: () => call<number>("cmd_run_auto_organize_all", {}),
  setLineageCover: (assetId: string) => call<R.AssetDetail>("cmd_set_lineage_cover", { assetId }),
  undo: () => call<[R.VaultOverviewState, string | null]>("cmd_undo", {}),
  redo: () => call<[R.VaultOverviewState, string | null]>("cmd_redo", {}),
  upsertSmartFolder: (folder: R.SmartFolderRecordInput) =>
    call<R.VaultOverviewState>("cmd_upsert_smart_folder", { folder }),
  deleteSmartFolder: (folderId: string) =>
    call<R.VaultOverviewState>("cmd_delete_smart_folder", { folderId }),
  saveTagGroups: (groups: R.TagGroupRecordInput[]) =>
    call<R.VaultOverviewState>("cmd_save_tag_groups", { groups }),
  renameOrMergeTag: (oldName: string, newName: string) =>
    call<[R.VaultOverviewState, number]>("cmd_rename_or_merge_tag", { oldName, newName }),
  updateProject: (input: {
    projectId: string;
    name?: string | null;
    color?: string | null;
    autoTags?: string[] | null;
    parentId?: string | null;
    description?: string | null;
  }) =>
    call<R.VaultOverviewState>("cmd_update_project", {
      projectId: input.projectId,
      name: input.name ?? null,
      color: input.color ?? null,
      autoTags: input.autoTags ?? null,
      parentId: input.parentId ?? null,
      description: input.description ?? null,
    }),
  exportLightAsset: (options: R.ExportLightOptionsInput) => call<number>("cmd_export_light_asset", { options }),
  reparentAssetInLineage: (childAssetId: string, newParentAssetId: string) =>
    call<number>("cmd_reparent_asset_in_lineage", { childAssetId, newParentAssetId }),
  /** With a task id the delivery reports its progress as a media task and can be cancelled. */
  batchDeliverAssets: (options: R.BatchDeliverOptionsInput, taskId?: string | null) =>
    call<R.BatchDeliverReport>("cmd_batch_deliver_assets", taskId ? { options, taskId } : { options }),
  exportAssetsToComputer: (options: R.QuickExportOptionsInput) =>
    call<R.QuickExportReport>("cmd_export_assets_to_computer", { options }),
  getUpdaterConfig: () => call<R.UpdaterConfigView>("cmd_get_updater_config", {}),
  setUpdaterEndpoint: (endpointOverride?: string | null) =>
    call<R.UpdaterConfigView>("cmd_set_updater_endpoint", { endpointOverride: endpointOverride ?? null }),
  checkAppUpdate: () => call<R.AppUpdateStatus>("cmd_check_app_update", {}),
  installAppUpdate: () => call<string>("cmd_install_app_update", {}),
  exportRecipePack: (templateId: string, destPath: string) =>
    call<number>("cmd_export_recipe_pack", { templateId, destPath }),
  importRecipePack: (packPath: string) =>
    call<[R.RecipePackImportResult, R.VaultOverviewState]>("cmd_import_recipe_pack", { packPath }),
  // The caller's object is the whole argument object, sent as it is.
  exportOfflineGalleryHtml: (args: OfflineGalleryArgs) =>
    call<number>("cmd_export_offline_gallery_html", args),
  checkVaultHealth: (autoRepair: boolean) =>
    call<R.VaultHealthReport>("cmd_check_vault_health", { autoRepair }),
  exportDiagnosticBundle: (destPath: string) =>
    call<R.DiagnosticExportReport>("cmd_export_diagnostic_bundle", { destPath }),
  writeBase64File: (destPath: string, dataBase64: string) =>
    call<number>("cmd_write_base64_file", { destPath, dataBase64 }),
  pushToEagle: (assetId: string, eagleUrl?: string | null) =>
    call<string>("cmd_push_to_eagle", { assetId, eagleUrl: eagleUrl ?? null }),
  ingestAnnotatedRef: (input: { parentAssetId: string; imageBase64: string; title?: string | null }) =>
    call<string>("cmd_ingest_annotated_ref", {
      parentAssetId: input.parentAssetId,
      imageBase64: input.imageBase64,
      title: input.title ?? null,
    }),
  copyImageToClipboard: (fileAbsPath: string) => call<null>("cmd_copy_image_to_clipboard", { fileAbsPath }),
  exportAsset: (fileAbsPath: string, destPath: string) =>
    call<string>("cmd_export_asset", { fileAbsPath, destPath }),
  upsertPromptTemplate: (template: R.PromptTemplateRecordInput) =>
    call<R.VaultOverviewState>("cmd_upsert_prompt_template", { template }),
  deletePromptTemplate: (templateId: string) =>
    call<R.VaultOverviewState>("cmd_delete_prompt_template", { templateId }),
  getAssetDetail: (assetId: string) => call<R.AssetDetail>("cmd_get_asset_detail", { assetId }),
  updateAssetMeta: (patch: R.UpdateAssetMetaPatchInput) => call<R.AssetDetail>("cmd_update_asset_meta", { patch }),
  batchUpdateAssets: (batch: R.BatchUpdatePatchInput) => call<number>("cmd_batch_update_assets", { batch }),
  permanentlyDeleteAssets: (assetIds: string[]) =>
    call<number>("cmd_permanently_delete_assets", { assetIds }),
  ingestClipboardImage: (input: {
    imageBase64: string;
    projectId?: string | null;
    categoryId?: string | null;
  }) =>
    call<string>("cmd_ingest_clipboard_image", {
      imageBase64: input.imageBase64,
      projectId: input.projectId ?? null,
      categoryId: input.categoryId ?? null,
    }),
  createProject: (
    name: string,
    color?: string | null,
    parentId?: string | null,
    description?: string | null,
  ) =>
    call<R.VaultOverviewState>("cmd_create_project", {
      name,
      color: color ?? null,
      parentId: parentId ?? null,
      description: description ?? null,
    }),
  deleteProject: (projectId: string) => call<R.VaultOverviewState>("cmd_delete_project", { projectId }),
  createCategory: (name: string) => call<R.VaultOverviewState>("cmd_create_category", { name }),
  deleteCategory: (categoryId: string) => call<R.VaultOverviewState>("cmd_delete_category", { categoryId }),
  /**
   * With an `importId` the core reports the import as "vault://import-progress" events and
   * `cancelImport` stops it between files; a cancelled import answers the count stored so far.
   */
  importLocalFiles: (input: {
    paths: string[];
    projectId?: string | null;
    categoryId?: string | null;
    parentAssetId?: string | null;
    importId?: string | null;
  }) =>
    call<number>("cmd_import_local_files", {
      paths: input.paths,
      projectId: input.projectId ?? null,
      categoryId: input.categoryId ?? null,
      parentAssetId: input.parentAssetId ?? null,
      importId: input.importId ?? null,
    }),
  /** True when an import with this id was running; it then stops between files. */
  cancelImport: (importId: string) => call<boolean>("cmd_cancel_import", { importId }),
  stageUploadChunk: (input: StagedUploadChunkInput) =>
    call<StagedUploadChunkAnswer>("cmd_stage_upload_chunk", {
      uploadId: input.uploadId,
      fileName: input.fileName,
      offset: input.offset,
      dataBase64: input.dataBase64,
      done: input.done,
    }),
  discardStagedUpload: (uploadId: string) => call<boolean>("cmd_discard_staged_upload", { uploadId }),
  inspectChatGptExport: (input: { sourcePath: string; sinceMs?: number | null; untilMs?: number | null }) =>
    call<R.ChatGptExportPreview>("cmd_inspect_chatgpt_export", {
      sourcePath: input.sourcePath,
      sinceMs: input.sinceMs ?? null,
      untilMs: input.untilMs ?? null,
    }),
  // Given an id, cmd_cancel_import stops the import between images.
  importChatGptExport: (options: R.ChatGptExportImportOptionsInput, importId?: string | null) =>
    call<R.ChatGptExportImportReport>("cmd_import_chatgpt_export", { options, importId: importId ?? null }),
  getPendingBackfill: () => call<R.PendingBackfillStore>("cmd_get_pending_backfill", {}),
  clearPendingBackfill: () => call<null>("cmd_clear_pending_backfill", {}),
  rebuildIndex: () => call<number>("cmd_rebuild_index", {}),
  locateInConversation: (
    canonicalUrl: string,
    externalMsgId?: string | null,
    promptSnippet?: string | null,
  ) =>
    call<null>("cmd_locate_in_conversation", {
      canonicalUrl,
      externalMsgId: externalMsgId ?? null,
      promptSnippet: promptSnippet ?? null,
    }),
  revealInFinder: (fileAbsPath: string) => call<null>("cmd_reveal_in_finder", { fileAbsPath }),
  openExtensionFolder: () => call<string>("cmd_open_extension_folder", {}),
  openExternalUrl: (url: string) => call<null>("cmd_open_external_url", { url }),
  openChromeExtensionsPage: (browserApp?: string | null, extensionsUrl?: string | null) =>
    call<null>("cmd_open_chrome_extensions_page", {
      browserApp: browserApp ?? null,
      extensionsUrl: extensionsUrl ?? null,
    }),
  pickBatchWinner: (assetId: string) =>
    call<[number, R.VaultOverviewState]>("cmd_pick_batch_winner", { assetId }),
  seedSampleProject: () => call<[number, R.VaultOverviewState]>("cmd_seed_sample_project", {}),
  clearSampleProject: () => call<[number, R.VaultOverviewState]>("cmd_clear_sample_project", {}),
  openInEditor: (assetId: string, editorApp?: string | null, editorName?: string | null) =>
    call<string>("cmd_open_in_editor", {
      assetId,
      editorApp: editorApp ?? null,
      editorName: editorName ?? null,
    }),
  launchRemixIntent: (input: {
    primaryAssetId: string;
    refAssetIds?: string[] | null;
    draftPrompt?: string | null;
    targetProvider?: string | null;
    workbenchSessionId?: string | null;
  }) =>
    call<string>("cmd_launch_remix_intent", {
      primaryAssetId: input.primaryAssetId,
      refAssetIds: input.refAssetIds ?? [],
      draftPrompt: input.draftPrompt ?? null,
      targetProvider: input.targetProvider ?? "chatgpt",
      workbenchSessionId: input.workbenchSessionId ?? null,
    }),
  respondPairRequest: (nonce: string, approve: boolean) =>
    call<R.VaultOverviewState>("cmd_respond_pair_request", { nonce, approve }),
  revokeExtension: (extensionId: string) =>
    call<R.VaultOverviewState>("cmd_revoke_extension", { extensionId }),
  ingestTextArtifact: (request: R.IngestTextArtifactRequestInput) =>
    call<R.IngestAssetResult>("cmd_ingest_text_artifact", { request }),
  updateTextArtifactVersion: (input: TextArtifactVersionInput) =>
    call<R.AssetDetail>("cmd_update_text_artifact_version", {
      request: {
        parent_asset_id: input.parentAssetId,
        content: input.content,
        title: input.title ?? null,
        edit_note: input.editNote ?? null,
        set_as_cover: input.setAsCover ?? true,
      } satisfies R.UpdateTextArtifactVersionRequestInput,
    }),
  extractVideoFrame: (input: VideoFrameInput) =>
    call<R.AssetDetail>("cmd_extract_video_frame", {
      request: {
        video_asset_id: input.videoAssetId,
        frame_base64: input.frameBase64,
        timestamp_ms: input.timestampMs ?? null,
        title: input.title ?? null,
        notes: input.notes ?? null,
        set_as_cover: input.setAsCover ?? false,
      } satisfies R.ExtractVideoFrameRequestInput,
    }),
  extractPptxImages: (assetId: string) => call<R.AssetListItem[]>("cmd_extract_pptx_images", { assetId }),
  extractDocxImages: (assetId: string) => call<R.AssetListItem[]>("cmd_extract_docx_images", { assetId }),
  saveAssetEdit: (input: AssetEditInput) =>
    call<R.AssetDetail>("cmd_save_asset_edit", {
      request: {
        asset_id: input.assetId,
        mode: input.mode,
        text_content: input.textContent ?? null,
        bytes_base64: input.bytesBase64 ?? null,
        title: input.title ?? null,
        edit_note: input.editNote ?? null,
        file_name: input.fileName ?? null,
        mime_type: input.mimeType ?? null,
        media_type: input.mediaType ?? null,
        set_as_cover: input.setAsCover ?? null,
      } satisfies R.SaveAssetEditRequestInput,
    }),
  readSpreadsheetData: (assetId: string) =>
    call<R.SpreadsheetDataResponse>("cmd_read_spreadsheet_data", { assetId }),
  saveSpreadsheetEdit: (input: SpreadsheetEditInput) =>
    call<R.AssetDetail>("cmd_save_spreadsheet_edit", {
      request: {
        asset_id: input.assetId,
        mode: input.mode,
        sheets: input.sheets,
        edit_note: input.editNote ?? null,
        set_as_cover: input.setAsCover ?? null,
      },
    }),
  patchPptxSlides: (input: PptxSlidesInput) =>
    call<R.AssetDetail>("cmd_patch_pptx_slides", {
      request: {
        asset_id: input.assetId,
        mode: input.mode,
        edits: input.edits,
        edit_note: input.editNote ?? null,
        set_as_cover: input.setAsCover ?? null,
      },
    }),
  trimOrConvertMediaAsset: (input: TrimMediaInput) =>
    call<R.AssetDetail>("cmd_trim_or_convert_media_asset", {
      request: {
        asset_id: input.assetId,
        action: input.action,
        mode: input.mode,
        start_ms: wholeNonNegativeMs(input.startMs),
        end_ms: wholeNonNegativeMs(input.endMs),
        title: input.title ?? null,
        edit_note: input.editNote ?? null,
        set_as_cover: input.setAsCover ?? null,
      } satisfies R.TrimMediaAssetRequestInput,
    }),
  previewArchiveEntry: (assetId: string, entryPath: string) =>
    call<R.ArchiveEntryPreviewResponse>("cmd_preview_archive_entry", { assetId, entryPath }),
  extractArchiveEntries: (assetId: string, entryPaths: string[]) =>
    call<R.AssetListItem[]>("cmd_extract_archive_entries", {
      request: { asset_id: assetId, entry_paths: entryPaths } satisfies R.ArchiveExtractRequestInput,
    }),
  getWorkspaceInsights: () => call<R.WorkspaceInsightsReport>("cmd_get_workspace_insights", {}),
  getAssetTextContent: (assetId: string) => call<string>("cmd_get_asset_text_content", { assetId }),
  readEpubBook: (assetId: string) => call<R.EpubBookResponse>("cmd_read_epub_book", { assetId }),
  inspectSqliteDatabase: (assetId: string) =>
    call<R.SqliteInspectResponse>("cmd_inspect_sqlite_database", { assetId }),
  querySqliteDatabase: (input: {
    assetId: string;
    table?: string | null;
    sql?: string | null;
    limit?: number | null;
    offset?: number | null;
  }) =>
    call<R.SqliteQueryResponse>("cmd_query_sqlite_database", {
      assetId: input.assetId,
      table: input.table ?? null,
      sql: input.sql ?? null,
      limit: input.limit ?? 100,
      offset: input.offset ?? 0,
    }),
  quickEditImage: (request: R.QuickEditImageRequestInput) =>
    call<R.AssetDetail>("cmd_quick_edit_image", { request }),
  deriveProImagePng: (assetId: string) => call<R.AssetDetail>("cmd_derive_pro_image_png", { assetId }),
  listLocalDirectory: (dirPath?: string | null, showHidden: boolean | null = false) =>
    call<R.LocalDirListing>("cmd_list_local_directory", { dirPath: dirPath ?? null, showHidden }),
  getStudioBranding: () => call<R.StudioBrandingConfig>("cmd_get_studio_branding", {}),
  updateStudioBranding: (branding: R.StudioBrandingConfigInput) =>
    call<R.StudioBrandingConfig>("cmd_update_studio_branding", { branding }),
  setWindowAlwaysOnTop: (pinned: boolean) => call<boolean>("cmd_set_window_always_on_top", { pinned }),
  updateAppPreferences: (patch: R.AppPreferencesPatchInput) =>
    call<R.VaultOverviewState>("cmd_update_app_preferences", { patch }),
  openVaultInFinder: () => call<null>("cmd_open_vault_in_finder", {}),
  getPerfCacheStats: () => call<R.PerfCacheStats>("cmd_get_perf_cache_stats", {}),
  updatePerfCacheConfig: (config: R.PerfCacheConfigInput) =>
    call<R.PerfCacheStats>("cmd_update_perf_cache_config", { config }),
  clearThumbCache: () => call<R.PerfCacheStats>("cmd_clear_thumb_cache", {}),
  listPlugins: () => call<R.InstalledPluginRecord[]>("cmd_list_plugins", {}),
  setPluginEnabled: (pluginId: string, enabled: boolean) =>
    call<R.InstalledPluginRecord[]>("cmd_set_plugin_enabled", { pluginId, enabled }),
  installPluginZip: (zipPath: string) =>
    call<R.InstalledPluginRecord[]>("cmd_install_plugin_zip", { zipPath }),
  importEaglePlugin: (sourcePath: string) =>
    call<R.EaglePluginImportReport>("cmd_import_eagle_plugin", { sourcePath }),
  mountAgentSkillPlugin: (request: R.MountAgentSkillRequestInput) =>
    call<R.InstalledPluginRecord[]>("cmd_mount_agent_skill_plugin", { request }),
  getSmartAiConfig: () => call<R.SmartAiConfigView>("cmd_get_smart_ai_config", {}),
  updateSmartAiConfig: (patch: R.SmartAiConfigUpdate) =>
    call<R.SmartAiConfigView>("cmd_update_smart_ai_config", { patch }),
  testSmartAiConnection: () => call<string>("cmd_test_smart_ai_connection", {}),
  batchRunVisionOcr: (limit: number | null = 60) =>
    call<R.BatchOcrReport>("cmd_batch_run_vision_ocr", { limit }),
  scanVisualClusters: (maxHamming: number | null = 8) =>
    call<R.VisualClusterScanReport>("cmd_scan_visual_clusters", { maxHamming }),
  resolveVisualCluster: (input: { keepAssetId: string; otherAssetIds: string[]; action: string }) =>
    call<number>("cmd_resolve_visual_cluster", {
      keepAssetId: input.keepAssetId,
      otherAssetIds: input.otherAssetIds,
      action: input.action,
    }),
  scanTagHygiene: () => call<R.TagHygieneSuggestion[]>("cmd_scan_tag_hygiene", {}),
  generateSmartOrganizePlan: (input?: {
    scope?: string | null;
    assetIds?: string[] | null;
    useVisionAi?: boolean | null;
    limit?: number | null;
  }) =>
    call<R.SmartOrganizePlan>("cmd_generate_smart_organize_plan", {
      scope: input?.scope ?? "unassigned",
      assetIds: input?.assetIds ?? [],
      useVisionAi: input?.useVisionAi ?? false,
      limit: input?.limit ?? 30,
    }),
  applySmartOrganizePlan: (items: R.ApplySmartProposalItem[]) =>
    call<number>("cmd_apply_smart_organize_plan", { items }),
  listWatchFolders: () => call<R.WatchFolderRule[]>("cmd_list_watch_folders", {}),
  upsertWatchFolder: (input: {
    path: string;
    label?: string | null;
    enabled?: boolean | null;
    defaultProjectId?: string | null;
    autoTrashSource?: boolean | null;
  }) =>
    call<R.WatchFolderRule[]>("cmd_upsert_watch_folder", {
      path: input.path,
      label: input.label ?? null,
      enabled: input.enabled ?? true,
      defaultProjectId: input.defaultProjectId ?? null,
      autoTrashSource: input.autoTrashSource ?? false,
    }),
  removeWatchFolder: (pathOrId: string) => call<R.WatchFolderRule[]>("cmd_remove_watch_folder", { pathOrId }),
  ingestWatchFolderBatch: (input: {
    paths: string[];
    projectId?: string | null;
    moveSourceToTrash?: boolean | null;
  }) =>
    call<number>("cmd_ingest_watch_folder_batch", {
      paths: input.paths,
      projectId: input.projectId ?? null,
      moveSourceToTrash: input.moveSourceToTrash ?? false,
    }),
  linkDevPlugin: (folderPath: string) =>
    call<R.InstalledPluginRecord[]>("cmd_link_dev_plugin", { folderPath }),
  uninstallPlugin: (pluginId: string) =>
    call<R.InstalledPluginRecord[]>("cmd_uninstall_plugin", { pluginId }),
  packPluginZip: (srcDir: string, destZip: string) =>
    call<number>("cmd_pack_plugin_zip", { srcDir, destZip }),
  scaffoldPluginTemplate: (input: { kind: string; destDir: string; pluginId: string; pluginName: string }) =>
    call<R.InstalledPluginRecord[]>("cmd_scaffold_plugin_template", {
      kind: input.kind,
      destDir: input.destDir,
      pluginId: input.pluginId,
      pluginName: input.pluginName,
    }),
  openPluginWindow: (pluginId: string, theme: string | null = "dark") =>
    call<boolean>("cmd_open_plugin_window", { pluginId, theme }),
  listCliTools: () => call<R.DetectedCliTool[]>("cmd_list_cli_tools", {}),
  setCustomCliPath: (toolName: string, binaryPath?: string | null) =>
    call<R.DetectedCliTool[]>("cmd_set_custom_cli_path", { toolName, binaryPath: binaryPath ?? null }),
  getPluginLogs: () => call<R.PluginLogEntry[]>("cmd_get_plugin_logs", {}),
  syncPluginSelection: (assetIds: string[]) => call<null>("cmd_sync_plugin_selection", { assetIds }),
  executeApprovedCliAction: (input: {
    pluginId: string;
    actionId: string;
    assetId?: string | null;
    assetIds?: string[] | null;
    actionParams?: unknown | null;
    trustPermanently?: boolean | null;
  }) =>
    call<R.CliExecutionOutput>("cmd_execute_approved_cli_action", {
      pluginId: input.pluginId,
      actionId: input.actionId,
      assetId: input.assetId ?? null,
      assetIds: input.assetIds ?? null,
      actionParams: input.actionParams ?? null,
      trustPermanently: input.trustPermanently ?? false,
    }),
  getExtensionHubStatus: () => call<R.ExtensionHubStatus>("cmd_get_extension_hub_status", {}),
  testExtensionConnection: () => call<R.ExtensionDiagnosisResult>("cmd_test_extension_connection", {}),
  repairExtensionBundle: () => call<R.ExtensionHubStatus>("cmd_repair_extension_bundle", {}),
  extensionInstallHelp: (browserId?: string | null) =>
    call<R.InstallHelpOutcome>("cmd_extension_install_help", { browserId: browserId ?? null }),
  listDiscoveredResources: () => call<R.DiscoveredResource[]>("cmd_list_discovered_resources", {}),
  dismissDiscoveredResource: (discoveredId: string) =>
    call<R.DiscoveredResource[]>("cmd_dismiss_discovered_resource", { discoveredId }),
  clearDiscoveredResources: (includeIngested: boolean | null = false) =>
    call<R.DiscoveredResource[]>("cmd_clear_discovered_resources", { includeIngested }),
  ingestDiscoveredResource: (input: {
    discoveredId: string;
    projectId?: string | null;
    extraTags?: string[] | null;
  }) =>
    call<R.DiscoveredIngestOutcome>("cmd_ingest_discovered_resource", {
      discoveredId: input.discoveredId,
      projectId: input.projectId ?? null,
      extraTags: input.extraTags ?? null,
    }),
  getMcpHubStatus: () => call<R.McpHubStatus>("cmd_get_mcp_hub_status", {}),
  enqueueAgentReview: (input: { assetId: string; annotationIds?: string[] | null; note?: string | null }) =>
    call<R.ReviewInboxItem>("cmd_enqueue_agent_review", {
      assetId: input.assetId,
      annotationIds: input.annotationIds ?? null,
      note: input.note ?? null,
    }),
  listReviewInbox: (includeResolved: boolean | null = false) =>
    call<R.ReviewInboxItem[]>("cmd_list_review_inbox", { includeResolved }),
  updateStageOverlay: (input: { assetId: string; overlay: R.StageOverlaySpecInput }) =>
    call<R.StageOverlaySpec>("cmd_update_stage_overlay", { assetId: input.assetId, overlay: input.overlay }),
  setMcpEnabled: (enabled: boolean) => call<R.McpHubStatus>("cmd_set_mcp_enabled", { enabled }),
  setMcpToolEnabled: (toolName: string, enabled: boolean) =>
    call<R.McpHubStatus>("cmd_set_mcp_tool_enabled", { toolName, enabled }),
  planMcpConfig: (clientId: string) => call<R.McpConfigPlan>("cmd_plan_mcp_config", { clientId }),
  writeMcpConfig: (clientId: string) => call<R.McpConfigWriteResult>("cmd_write_mcp_config", { clientId }),
  updateLocalCliOverride: (input: {
    providerId: string;
    binaryPath?: string | null;
    enabled?: boolean | null;
  }) =>
    call<R.McpHubStatus>("cmd_update_local_cli_override", {
      providerId: input.providerId,
      binaryPath: input.binaryPath ?? null,
      enabled: input.enabled ?? null,
    }),
  runLocalCliRegister: (providerId: string) =>
    call<R.LocalCliRegisterResult>("cmd_run_local_cli_register", { providerId }),
  exportSkillMd: (destPath: string) => call<string>("cmd_export_skill_md", { destPath }),
  shareAssetToAi: (input: { assetId: string; maxFrames?: number | null; writeClipboard?: boolean | null }) =>
    call<R.ShareToAiResult>("cmd_share_asset_to_ai", {
      assetId: input.assetId,
      maxFrames: input.maxFrames ?? null,
      writeClipboard: input.writeClipboard ?? true,
    }),
  cancelMediaTask: (taskId: string) => call<boolean>("cmd_cancel_media_task", { taskId }),
  getWhisperStatus: () => call<R.WhisperStatus>("cmd_get_whisper_status", {}),
  installWhisperVenv: (taskId?: string | null) =>
    call<R.WhisperStatus>("cmd_install_whisper_venv", { taskId: taskId ?? null }),
  transcribeMediaAsset: (input: {
    assetId: string;
    model?: string | null;
    language?: string | null;
    taskId?: string | null;
  }) =>
    call<R.TranscribeResult>("cmd_transcribe_media_asset", {
      assetId: input.assetId,
      model: input.model ?? null,
      language: input.language ?? null,
      taskId: input.taskId ?? null,
    }),
  burnSubtitlesIntoVideo: (input: {
    videoAssetId: string;
    subtitleAssetId: string;
    taskId?: string | null;
  }) =>
    call<R.AssetDetail>("cmd_burn_subtitles_into_video", {
      videoAssetId: input.videoAssetId,
      subtitleAssetId: input.subtitleAssetId,
      taskId: input.taskId ?? null,
    }),
  translateSubtitleAsset: (request: R.SubtitleTranslateRequestInput) =>
    call<R.AssetDetail>("cmd_translate_subtitle_asset", { request }),
  concatVideoAssets: (input: { assetIds: string[]; title?: string | null; taskId?: string | null }) =>
    call<R.AssetDetail>("cmd_concat_video_assets", {
      assetIds: input.assetIds,
      title: input.title ?? null,
      taskId: input.taskId ?? null,
    }),
  replaceVideoAudio: (input: {
    videoAssetId: string;
    audioAssetId: string;
    mode?: string | null;
    taskId?: string | null;
  }) =>
    call<R.AssetDetail>("cmd_replace_video_audio", {
      videoAssetId: input.videoAssetId,
      audioAssetId: input.audioAssetId,
      mode: input.mode ?? "replace",
      taskId: input.taskId ?? null,
    }),
  convertMediaAsset: (input: { assetId: string; targetFormat: string; taskId?: string | null }) =>
    call<R.AssetDetail>("cmd_convert_media_asset", {
      assetId: input.assetId,
      targetFormat: input.targetFormat,
      taskId: input.taskId ?? null,
    }),
  extractVideoStripFrames: (assetId: string, count: number | null = 8) =>
    call<string[]>("cmd_extract_video_strip_frames", { assetId, count }),
  extractAudioPeaks: (assetId: string, buckets: number | null = 80) =>
    call<number[]>("cmd_extract_audio_peaks", { assetId, buckets }),
  setClipboardWatchEnabled: (enabled: boolean) =>
    call<boolean>("cmd_set_clipboard_watch_enabled", { enabled }),
  ingestClipboardCandidate: (input?: { projectId?: string | null; parentAssetId?: string | null }) =>
    call<string>("cmd_ingest_clipboard_candidate", {
      projectId: input?.projectId ?? null,
      parentAssetId: input?.parentAssetId ?? null,
    }),
  checkClipboardOnReady: () => call<null>("cmd_check_clipboard_on_ready", {}),
  applyClientReviewReceipt: (items: R.ClientReviewReceiptItemInput[]) =>
    call<R.ApplyClientReviewResult>("cmd_apply_client_review_receipt", { items }),
  listWorkflowPresets: () => call<R.WorkflowPreset[]>("cmd_list_workflow_presets", {}),
  saveWorkflowPresets: (presets: R.WorkflowPreset[]) =>
    call<R.WorkflowPreset[]>("cmd_save_workflow_presets", { presets }),
  listPresetStepCatalog: () => call<R.WorkflowPresetStep[]>("cmd_list_preset_step_catalog", {}),
  runWorkflowPreset: (request: WorkflowPresetRunInput) =>
    call<R.WorkflowPresetRunReport>("cmd_run_workflow_preset", {
      request: {
        preset_id: request.preset_id,
        asset_ids: request.asset_ids ?? [],
        project_id: request.project_id ?? null,
        dest_dir: request.dest_dir ?? null,
        is_trial: request.is_trial ?? false,
      },
    }),
  cancelPresetRun: (runId: string) => call<boolean>("cmd_cancel_preset_run", { runId }),
  installBrevonixCli: () => call<{ cli_path: string; in_path: boolean; ok: boolean }>("cmd_install_brevonix_cli", {}),
  upsertStyleKit: (kit: R.StyleKitRecordInput) => call<R.VaultOverviewState>("cmd_upsert_style_kit", { kit }),
  deleteStyleKit: (styleKitId: string) => call<R.VaultOverviewState>("cmd_delete_style_kit", { styleKitId }),
  saveWorkbenchSession: (session: R.WorkbenchSessionRecordInput) =>
    call<R.WorkbenchSessionRecord>("cmd_save_workbench_session", { session }),
  listWorkbenchSessions: (limit: number | null = 8) =>
    call<R.WorkbenchSessionRecord[]>("cmd_list_workbench_sessions", { limit }),
  workbenchCutoutSubject: (req: R.WorkbenchCutoutRequestInput) =>
    call<R.WorkbenchCutoutResponse>("cmd_workbench_cutout_subject", { req }),
  composeReferenceSheet: (req: R.ComposeReferenceSheetRequestInput) =>
    call<R.AssetDetail>("cmd_compose_reference_sheet", { req }),
  reframeAndPadAsset: (req: R.ReframePadRequestInput) =>
    call<R.ReframePadResponse>("cmd_reframe_and_pad_asset", { req }),
  gradeImageAdjustments: (req: R.GradeImageRequestInput) =>
    call<R.AssetDetail>("cmd_grade_image_adjustments", { req }),
  saveInpaintMaskComposite: (req: R.SaveMaskCompositeRequestInput) =>
    call<R.SaveMaskCompositeResponse>("cmd_save_inpaint_mask_composite", { req }),
  distillRecipeFromAsset: (assetId: string) =>
    call<R.PromptTemplateRecord>("cmd_distill_recipe_from_asset", { assetId }),
  incrementTemplateUsage: (templateId: string, approvedDelta: number | null = 0) =>
    call<R.VaultOverviewState>("cmd_increment_template_usage", { templateId, approvedDelta }),
  getWorkspaceCockpit: () => call<R.WorkspaceCockpitSummary>("cmd_get_workspace_cockpit", {}),
  previewAssistantBatchPlan: (req: AssistantPreviewInput) =>
    call<R.AssistantBatchPlan>("cmd_preview_assistant_batch_plan", {
      req: {
        instruction: req.instruction,
        selected_asset_ids: req.selected_asset_ids ?? [],
        active_project_id: req.active_project_id ?? null,
      },
    }),
  executeAssistantBatchPlan: (actions: R.AssistantPlanAction[]) =>
    call<[R.AssistantExecuteReport, R.VaultOverviewState]>("cmd_execute_assistant_batch_plan", { actions }),
  getComputeGatewayConfig: () => call<R.ComputeGatewayConfigView>("cmd_get_compute_gateway_config", {}),
  updateComputeGatewayConfig: (patch: R.ComputeGatewayConfigPatch) =>
    call<R.ComputeGatewayConfigView>("cmd_update_compute_gateway_config", { patch }),
  fetchKavrinoSnapshot: () => call<R.KavrinoAccountSnapshot>("cmd_fetch_kavrino_snapshot", {}),
  workbenchGenerateAi: (req: R.WorkbenchGenerateRequest) =>
    call<R.WorkbenchGenerateResponse>("cmd_workbench_generate_ai", { req }),
  listAiJobs: (limit: number | null = 20) => call<R.AiJobRecord[]>("cmd_list_ai_jobs", { limit }),
  getAccountSummary: () => call<R.BrevonixAccountResponse>("cmd_account_get_summary", {}),
  accountSignInEmail: (email: string, password: string) =>
    call<R.BrevonixAccountResponse>("cmd_account_sign_in_email", { email, password }),
  accountSignUpEmail: (name: string, email: string, password: string) =>
    call<R.BrevonixAccountResponse>("cmd_account_sign_up_email", { name, email, password }),
  accountStartBrowserLogin: () => call<R.BrowserSsoStartInfo>("cmd_account_start_browser_login", {}),
  accountSignOut: () => call<R.BrevonixAccountResponse>("cmd_account_sign_out", {}),
};

export type NativeApi = typeof nativeApi;
