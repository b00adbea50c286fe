/**
 * Records exchanged with the native commands. Their fields are defined by the
 * subsystems that own them; each view narrows the record it reads when it is
 * built. Until then a record is a plain JSON object.
 */
export type JsonObject = { [key: string]: unknown };

export interface UndoState {
  can_undo: boolean;
  undo_label?: string | null;
  can_redo: boolean;
  redo_label?: string | null;
}

/** The vault overview; only the members the shell reads so far are spelled out. */
export interface VaultOverviewState extends JsonObject {
  vault_configured?: boolean;
  undo_state?: UndoState;
  app_language?: string | null;
  close_to_tray?: boolean | null;
  preferred_editor_app?: string | null;
}

// Vault, index and search.
export type AssetDetail = JsonObject;
export type AssetFilterQuery = JsonObject;
export type AssetListItem = JsonObject;
export type AssetListPage = JsonObject;
export type ConversationGroupItem = JsonObject;
export type LineageChainHeadersPage = JsonObject;
export type LineageChainHeadersQuery = JsonObject;
export type LineageChainSummary = JsonObject;
export type LocalDirListing = JsonObject;
export type StageOverlaySpec = JsonObject;
export type VaultHealthReport = JsonObject;

// Ingest, catalogue and undo.
export type AutomationConfig = JsonObject;
export type BatchUpdatePatch = JsonObject;
export type IngestAssetResult = JsonObject;
export type IngestTextArtifactRequest = JsonObject;
export type PromptTemplateRecord = JsonObject;
export type SmartFolderRecord = JsonObject;
export type StudioBrandingConfig = JsonObject;
export type StyleKitRecord = JsonObject;
export type TagGroupRecord = JsonObject;
export type UpdateAssetMetaPatch = JsonObject;
export type WatchFolderRule = JsonObject;
export type WorkbenchSessionRecord = JsonObject;
export type WorkspaceInsightsReport = JsonObject;

// Browser extension and agent bridge.
export type DiscoveredResource = JsonObject;
export type ExtensionDiagnosisResult = JsonObject;
export type ExtensionHubStatus = JsonObject;
export type InstallHelpOutcome = JsonObject;
export type LocalCliRegisterResult = JsonObject;
export type McpConfigPlan = JsonObject;
export type McpConfigWriteResult = JsonObject;
export type McpHubStatus = JsonObject;
export type ReviewInboxItem = JsonObject;
export interface DiscoveredIngestOutcome extends JsonObject {
  status: string;
  asset_id?: string | null;
  discovered: DiscoveredResource;
}

// Media jobs and editing.
export type ArchiveEntryPreviewResponse = JsonObject;
export type EpubBookResponse = JsonObject;
export type QuickEditImageRequest = JsonObject;
export type SpreadsheetDataResponse = JsonObject;
export type SqliteInspectResponse = JsonObject;
export type SqliteQueryResponse = JsonObject;
export type SubtitleTranslateRequest = JsonObject;
export type TranscribeResult = JsonObject;
export type WhisperStatus = JsonObject;

// AI organising, workflows and the generation gateway.
export type AiJobRecord = JsonObject;
export type ApplySmartProposalItem = JsonObject;
export type AssistantBatchPlan = JsonObject;
export type AssistantExecuteReport = JsonObject;
export type AssistantPlanAction = JsonObject;
export type BatchOcrReport = JsonObject;
export type ComposeReferenceSheetRequest = JsonObject;
export type ComputeGatewayConfigPatch = JsonObject;
export type ComputeGatewayConfigView = JsonObject;
export type GradeImageRequest = JsonObject;
export type KavrinoAccountSnapshot = JsonObject;
export type ReframePadRequest = JsonObject;
export type ReframePadResponse = JsonObject;
export type SaveMaskCompositeRequest = JsonObject;
export type SaveMaskCompositeResponse = JsonObject;
export type SmartAiConfigUpdate = JsonObject;
export type SmartAiConfigView = JsonObject;
export type SmartOrganizePlan = JsonObject;
export type TagHygieneSuggestion = JsonObject;
export type VisualClusterScanReport = JsonObject;
export type WorkbenchCutoutRequest = JsonObject;
export type WorkbenchCutoutResponse = JsonObject;
export type WorkbenchGenerateRequest = JsonObject;
export type WorkbenchGenerateResponse = JsonObject;
export type WorkflowPreset = JsonObject;
export type WorkflowPresetRunReport = JsonObject;
export type WorkflowPresetStep = JsonObject;
export type WorkspaceCockpitSummary = JsonObject;

// Delivery, imports and plug-ins.
export type ApplyClientReviewResult = JsonObject;
export type BatchDeliverOptions = JsonObject;
export type BatchDeliverReport = JsonObject;
export type ChatGptExportImportOptions = JsonObject;
export type ChatGptExportImportReport = JsonObject;
export type ChatGptExportPreview = JsonObject;
export type CliExecutionOutput = JsonObject;
export type ClientReviewReceiptItem = JsonObject;
export type DetectedCliTool = JsonObject;
export type DiagnosticExportReport = JsonObject;
export type EagleImportReport = JsonObject;
export type EagleLibraryPreview = JsonObject;
export type EaglePluginImportReport = JsonObject;
export type ExportLightOptions = JsonObject;
export type InstalledPluginRecord = JsonObject;
export type MountAgentSkillRequest = JsonObject;
export type PendingBackfillStore = JsonObject;
export type PluginLogEntry = JsonObject;
export type QuickExportOptions = JsonObject;
export type QuickExportReport = JsonObject;
export type RecipePackImportResult = JsonObject;
export type ShareToAiResult = JsonObject;

// Shell, account and app services.
export type AppPreferencesPatch = {
  app_language?: string | null;
  close_to_tray?: boolean | null;
  preferred_editor_app?: string | null;
};
export type AppUpdateStatus = JsonObject;
export type BrevonixAccountResponse = JsonObject;
export type BrowserSsoStartInfo = JsonObject;
export type PerfCacheConfig = JsonObject;
export type PerfCacheStats = JsonObject;
export type UpdaterConfigView = JsonObject;
