// Written by brevonix-record-types from the core's record definitions: do not edit by hand.
// After changing a record's fields(), regenerate it with `make records`.

export type ActiveAiTabItem = {
  title: string;
  url: string;
  provider: string;
};

export type AgentCallAuditRow = {
  id: string;
  tool_name: string;
  client_name: string;
  arguments_summary: string;
  ok: boolean;
  error_message: string | null;
  duration_ms: number;
  created_at: number;
};

export type AiJobRecord = {
  id: string;
  idempotency_key: string;
  channel: string;
  remote_task_id: string | null;
  capability: string;
  model_id: string;
  prompt: string;
  negative_prompt: string | null;
  aspect_ratio: string | null;
  primary_asset_id: string | null;
  ref_asset_ids: string[];
  style_kit_id: string | null;
  recipe_id: string | null;
  workbench_session_id: string | null;
  quoted_credits: number;
  status: string;
  error_message: string | null;
  result_asset_ids: string[];
  created_at: number;
  updated_at: number;
};

export type AppPreferencesPatchInput = {
  app_language?: string | null;
  close_to_tray?: boolean | null;
  preferred_editor_app?: string | null;
};

export type AppUpdateProgressPayload = {
  downloaded_bytes: number;
  total_bytes: number | null;
  percent: number | null;
  phase: string;
};

export type AppUpdateStatus = {
  available: boolean;
  current_version: string;
  latest_version: string | null;
  notes: string | null;
  pub_date: string | null;
  endpoint: string;
  error: string | null;
};

export type ApplyClientReviewResult = {
  updated_count: number;
  approved_count: number;
  revision_count: number;
  rejected_count: number;
  missing_ids: string[];
  undo_state: UndoStateView;
};

export type ApplySmartProposalItemInput = {
  asset_id: string;
  title?: string | null;
  project_id?: string | null;
  category_id?: string | null;
  tags: string[];
  ai_caption?: string | null;
};

export type ArchiveEntryPreviewResponse = {
  path: string;
  size: number;
  media_type: string;
  mime_type: string;
  text_content: string | null;
  data_base64: string | null;
  truncated: boolean;
};

export type ArchiveExtractRequestInput = {
  asset_id: string;
  entry_paths: string[];
};

export type AssetAnnotation = {
  id: string;
  x: number;
  y: number;
  w: number;
  h: number;
  text: string;
  created_at: number;
  timestamp_ms?: number;
  slide_index?: number;
  selector_quote?: string;
  status: string;
  agent_reply?: string;
  resolved_asset_id?: string;
};

export type AssetAnnotationInput = {
  id: string;
  x: number;
  y: number;
  w: number;
  h: number;
  text: string;
  created_at: number;
  timestamp_ms?: number | null;
  slide_index?: number | null;
  selector_quote?: string | null;
  status?: string;
  agent_reply?: string | null;
  resolved_asset_id?: string | null;
};

export type AssetDetail = {
  item: AssetListItem;
  root_user_prompt: string | null;
  thread_context: string | null;
  notes: string | null;
  annotations: AssetAnnotation[];
  sha256: string;
  mime_type: string;
  file_name: string | null;
  duration_ms: number | null;
  page_count: number | null;
  word_count: number | null;
  code_language: string | null;
  extracted_text: string | null;
  preview_meta: AssetPreviewMeta | null;
  stage_overlay?: StageOverlaySpec;
  file_abs_path: string;
  palette: string[];
  lineage_nodes: LineageNodeItem[];
  lineage_edges: LineageEdgeItem[];
};

export type AssetFilterQueryInput = {
  search?: string | null;
  media_type?: string | null;
  project_id?: string | null;
  category_id?: string | null;
  conversation_id?: string | null;
  tag?: string | null;
  provider?: string | null;
  aspect?: string | null;
  color_family?: string | null;
  color_hex?: string | null;
  sort_by?: string | null;
  favorites_only?: boolean | null;
  archived_only?: boolean | null;
  untagged_only?: boolean | null;
  has_psd_only?: boolean | null;
  has_annotations_only?: boolean | null;
  min_rating?: number | null;
  collapse_lineage?: boolean | null;
  limit?: number | null;
  offset?: number | null;
};

export type AssetListItem = {
  id: string;
  root_asset_id: string;
  media_type: string;
  mime_type: string;
  file_name: string | null;
  title: string | null;
  origin_type: string;
  provider: string;
  model: string | null;
  user_prompt: string | null;
  revised_prompt: string | null;
  conversation_title: string | null;
  canonical_url: string | null;
  external_msg_id: string | null;
  batch_id: string | null;
  batch_size: number;
  project_id: string | null;
  project_ids: string[];
  category_id: string | null;
  tags: string[];
  width: number | null;
  height: number | null;
  duration_ms: number | null;
  page_count: number | null;
  word_count: number | null;
  code_language: string | null;
  text_excerpt: string | null;
  preview_meta: AssetPreviewMeta | null;
  file_size: number;
  dominant_hex: string | null;
  rating: number;
  is_favorite: boolean;
  is_archived: boolean;
  is_cover: boolean;
  workflow_status: string | null;
  publish_records: PublishRecord[];
  has_psd_source: boolean;
  annotation_count: number;
  source_created_at: number;
  version_count: number;
  thumb_url: string;
  original_url: string;
};

export type AssetListPage = {
  items: AssetListItem[];
  total_matched: number;
  has_more: boolean;
};

export type AssetPreviewMeta = {
  slides?: PreviewSlideMeta[];
  headings?: string[];
  has_scripts?: boolean;
  has_canvas?: boolean;
  has_styles?: boolean;
  svg_viewbox?: string;
  video_codec?: string;
  audio_codec?: string;
  fps?: number;
  line_count?: number;
  artifact_id?: string;
  artifact_title?: string;
  sheets?: PreviewSheetMeta[];
  archive_entries?: PreviewArchiveEntry[];
  archive_total_files?: number;
  archive_uncompressed_bytes?: number;
  subtitle_cues?: PreviewSubtitleCue[];
  diagram_kind?: string;
  mesh_vertices?: number;
  mesh_faces?: number;
  is_lottie?: boolean;
};

export type AssistantActionResult = {
  action_id: string;
  label: string;
  ok: boolean;
  detail: string;
};

export type AssistantBatchPlan = {
  instruction: string;
  summary: string;
  suggested_search_dsl: string;
  filter_chips: AssistantFilterChip[];
  matched_asset_ids: string[];
  matched_preview_thumbs: string[];
  actions: AssistantPlanAction[];
};

export type AssistantExecuteReport = {
  executed_count: number;
  results: AssistantActionResult[];
  undoable: boolean;
};

export type AssistantFilterChip = {
  key: string;
  label: string;
  dsl_token: string;
};

export type AssistantPlanAction = {
  id: string;
  kind: string;
  label: string;
  detail: string;
  checked_by_default: boolean;
  affected_count: number;
  asset_ids: string[];
  params: unknown;
};

export type AssistantPlanActionInput = {
  id: string;
  kind: string;
  label: string;
  detail: string;
  checked_by_default: boolean;
  affected_count: number;
  asset_ids: string[];
  params?: unknown;
};

export type AssistantPreviewRequestInput = {
  instruction: string;
  selected_asset_ids?: string[];
  active_project_id?: string | null;
};

export type AutomationConfig = {
  auto_tag: boolean;
  auto_categorize: boolean;
  rules: AutomationRule[];
};

export type AutomationConfigInput = {
  auto_tag: boolean;
  auto_categorize: boolean;
  rules: AutomationRuleInput[];
};

export type AutomationRule = {
  id: string;
  name: string;
  enabled: boolean;
  keywords: string[];
  target_project_id: string | null;
  target_category_id: string | null;
  add_tags: string[];
};

export type AutomationRuleInput = {
  id: string;
  name: string;
  enabled: boolean;
  keywords: string[];
  target_project_id?: string | null;
  target_category_id?: string | null;
  add_tags: string[];
};

export type BatchDeliverOptionsInput = {
  asset_ids?: string[];
  project_id?: string | null;
  covers_only?: boolean;
  dest_dir: string;
  format: string;
  quality?: number;
  max_edge?: number | null;
  strip_metadata?: boolean;
  safe_anonymous_naming?: boolean | null;
  naming_template?: string | null;
  export_prompts_md?: boolean;
  by_media_type?: boolean;
  delivery_mode?: string | null;
  social_platform?: string | null;
  generate_proposal_gallery?: boolean | null;
  gallery_theme?: string | null;
  hide_ai_provider?: boolean | null;
  review_watermark?: boolean | null;
  brand_name?: string | null;
  brand_tagline?: string | null;
  accent_hex?: string | null;
  contact_info?: string | null;
  show_vex_badge?: boolean | null;
  logo_data_url?: string | null;
};

export type BatchDeliverReport = {
  exported_count: number;
  skipped_count: number;
  total_bytes: number;
  dest_dir: string;
  prompts_md_path: string | null;
  metadata_stripped: boolean;
  verified_clean_count: number;
  svg_sanitized_count: number;
  ooxml_sanitized_count: number;
  media_container_sanitized_count: number;
  passthrough_count: number;
  audit_report_path: string | null;
  proposal_gallery_path: string | null;
  social_copy_path: string | null;
  sanitization_items: DeliverySanitizationItem[];
};

export type BatchOcrReport = {
  scanned: number;
  extracted_count: number;
  total_images: number;
  remaining: number;
  samples: OcrSampleItem[];
};

export type BatchUpdatePatchInput = {
  asset_ids: string[];
  project_id?: string | null;
  category_id?: string | null;
  add_tags?: string[] | null;
  remove_tags?: string[] | null;
  rating?: number | null;
  is_favorite?: boolean | null;
  is_archived?: boolean | null;
  workflow_status?: string | null;
};

export type BrevonixAccountResponse = {
  summary: BrevonixAccountSummary;
  gateway: ComputeGatewayConfigView;
};

export type BrevonixAccountSummary = {
  connected: boolean;
  base_url: string;
  user: BrevonixUserProfile | null;
  credits: number;
  status_note: string | null;
};

export type BrevonixUserProfile = {
  id: string;
  name: string;
  email: string;
  image: string | null;
};

export type BrowserCatalogEntry = {
  id: string;
  name: string;
  app_path: string | null;
  installed: boolean;
  extensions_url: string;
  short_hint: string;
};

export type BrowserSsoStartInfo = {
  auth_url: string;
  callback_port: number;
  state_nonce: string;
};

export type CategoryRecord = {
  id: string;
  parent_id: string | null;
  name: string;
  sort_order: number;
  asset_count: number;
};

export type ChatGptExportImportOptionsInput = {
  source_path: string;
  since_ms?: number | null;
  until_ms?: number | null;
  project_id?: string | null;
  category_id?: string | null;
  tags?: string[];
};

export type ChatGptExportImportReport = {
  scanned: number;
  added: number;
  skipped_existing: number;
  missing_remote: number;
  failed: number;
  pending_backfill_total: number;
  imported_asset_ids: string[];
  cancelled: boolean;
};

export type ChatGptExportPreview = {
  source_path: string;
  source_kind: string;
  total_conversations: number;
  conversations_with_images: number;
  total_ai_images: number;
  matched_images: number;
  available_local_files: number;
  already_in_vault: number;
  missing_remote_files: number;
  earliest_ts: number | null;
  latest_ts: number | null;
  sample_conversations: ExportSampleConv[];
};

export type ChatGptExportProgressEvent = {
  phase: string;
  processed: number;
  total: number;
  added: number;
  skipped: number;
  missing_remote: number;
  current_title: string | null;
};

export type CliExecutionOutput = {
  exit_code: number;
  stdout: string;
  stderr: string;
  resolved_binary: string;
};

export type ClientReviewReceiptItemInput = {
  asset_id: string;
  decision: string;
  comment?: string | null;
  title?: string | null;
};

export type CockpitProjectCard = {
  project_id: string;
  name: string;
  color: string | null;
  asset_count: number;
  lineage_count: number;
  last_updated_at: number;
  cover_thumb_url: string | null;
};

export type CockpitTriageSummary = {
  duplicate_cluster_count: number;
  duplicate_redundant_items: number;
  unlinked_lineage_count: number;
  distillable_recipe_count: number;
  unassigned_count: number;
  recent_ingested_24h: number;
};

export type ComposeReferenceSheetRequestInput = {
  asset_ids: string[];
  layout?: string;
  include_labels?: boolean;
  bg_hex?: string | null;
  max_width?: number | null;
  title?: string | null;
};

export type ComputeGatewayConfigPatchInput = {
  default_channel?: string | null;
  local_model_enabled?: boolean | null;
  local_model_kind?: string | null;
  local_base_url?: string | null;
  local_model_name?: string | null;
  local_api_key?: string | null;
  clear_local_api_key?: boolean | null;
  kavrino_base_url?: string | null;
  kavrino_session_token?: string | null;
  clear_kavrino_token?: boolean | null;
  kavrino_cookie_name?: string | null;
  kavrino_account_label?: string | null;
};

export type ComputeGatewayConfigView = {
  default_channel: string;
  local_model_enabled: boolean;
  local_model_kind: string;
  local_base_url: string;
  local_model_name: string;
  has_local_api_key: boolean;
  local_api_key_masked: string;
  kavrino_base_url: string;
  kavrino_connected: boolean;
  kavrino_token_masked: string;
  kavrino_cookie_name: string;
  kavrino_account_label: string | null;
  vision_cutout_supported: boolean;
};

export type ComputeModelOption = {
  id: string;
  name: string;
  provider_label: string;
  media_type: string;
  credits_estimate: number;
  supports_refs: boolean;
  supports_mask: boolean;
  channel: string;
  available: boolean;
};

export type ConversationGroupItem = {
  id: string;
  provider: string;
  external_conv_id: string;
  title: string | null;
  canonical_url: string;
  asset_count: number;
  unassigned_count: number;
  project_ids: string[];
  last_captured_at: number;
  sample_thumbs: string[];
  sample_prompt: string | null;
};

export type DeliverySanitizationItem = {
  file_name: string;
  media_type: string;
  status: string;
  sha256: string;
  bytes: number;
};

export type DetectedBrowserApp = {
  id: string;
  name: string;
  app_path: string;
  extensions_url: string;
};

export type DetectedCliTool = {
  name: string;
  available: boolean;
  resolved_path: string | null;
};

export type DetectedEditorApp = {
  id: string;
  name: string;
  app_path: string;
  kind: string;
};

export type DiagnosisStepItem = {
  id: string;
  title: string;
  status: string;
  detail: string;
  can_repair: boolean;
};

export type DiagnosticExportReport = {
  dest_path: string;
  size_bytes: number;
  files_included: number;
};

export type DiscoveredResource = {
  id: string;
  url: string;
  page_url: string | null;
  page_title: string | null;
  provider: string;
  media_type: string;
  title: string;
  meta_summary: string;
  mime_type: string | null;
  preview_url: string | null;
  prompt_hint: string | null;
  file_name: string | null;
  external_file_id: string | null;
  external_conv_id: string | null;
  width: number | null;
  height: number | null;
  discovered_at: number;
  ingested_asset_id: string | null;
  requires_browser_fetch: boolean;
  fetch_status: string | null;
  fetch_error: string | null;
};

export type EagleImportReport = {
  target_vault_path: string;
  imported_count: number;
  deduplicated_count: number;
  skipped_deleted_count: number;
  failed_count: number;
  created_projects_count: number;
  migrated_tag_groups_count: number;
  migrated_smart_folders_count: number;
  migrated_comments_count: number;
  imported_asset_ids: string[];
  warnings: string[];
  stopped: boolean;
};

export type EagleLibraryPreview = {
  library_path: string;
  library_name: string;
  source_kind: string;
  total_items: number;
  deleted_items: number;
  folder_count: number;
  locked_folder_count: number;
  tag_group_count: number;
  smart_folder_count: number;
  thumbnail_count: number;
  unique_tag_count: number;
  total_bytes: number;
  format_counts: Record<string, number>;
  sample_titles: string[];
};

export type EaglePluginImportReport = {
  plugin_id: string;
  name: string;
  version: string;
  compatibility_tier: string;
  warnings: string[];
  node_apis_detected: string[];
  installed_dir: string;
  manifest: PluginManifestV1;
};

export type EpubBookResponse = {
  asset_id: string;
  file_name: string;
  title: string;
  author: string | null;
  language: string | null;
  description: string | null;
  cover_data_url: string | null;
  total_words: number;
  chapters: EpubChapterItem[];
};

export type EpubChapterItem = {
  index: number;
  id: string;
  title: string;
  href: string;
  plain_text: string;
  html_body: string;
  word_count: number;
};

export type ExportLightOptionsInput = {
  asset_id: string;
  dest_path: string;
  format: string;
  quality: number;
  max_edge?: number | null;
  strip_metadata?: boolean;
};

export type ExportSampleConv = {
  external_conv_id: string;
  title: string;
  image_count: number;
  created_at: number;
};

export type ExtensionDiagnosisResult = {
  overall_ok: boolean;
  checked_at: number;
  steps: DiagnosisStepItem[];
};

export type ExtensionHubStatus = {
  rpc_port: number;
  vault_configured: boolean;
  extension_dist_path: string | null;
  bundle_ready: boolean;
  paired_count: number;
  online_count: number;
  last_seen_ms: number | null;
  primary_browser_name: string | null;
  primary_extension_version: string | null;
  capture_mode: string;
  sessions: ExtensionLiveSession[];
  paired_extensions: PairedExtensionView[];
  pending_pair_requests: PendingPairView[];
  browsers: BrowserCatalogEntry[];
  discovered_un_ingested_count: number;
};

export type ExtensionLiveSession = {
  extension_id: string;
  browser_name: string;
  extension_version: string;
  last_seen_ms: number;
  online: boolean;
  capture_mode: string;
  active_tabs: ActiveAiTabItem[];
  granted_providers: string[];
};

export type ExtractVideoFrameRequestInput = {
  video_asset_id: string;
  frame_base64: string;
  timestamp_ms?: number | null;
  title?: string | null;
  notes?: string | null;
  set_as_cover?: boolean | null;
};

export type GradeImageRequestInput = {
  asset_id: string;
  brightness?: number;
  contrast?: number;
  saturation?: number;
  warmth?: number;
  sharpen?: number;
  set_as_cover?: boolean;
};

export type IngestAssetResult = {
  asset_id: string;
  root_asset_id: string;
  deduplicated: boolean;
  vault_ready: boolean;
};

export type IngestDiscoveredResult = {
  status: string;
  asset_id: string | null;
  discovered: DiscoveredResource;
};

export type IngestTextArtifactRequestInput = {
  title?: string | null;
  media_type?: string | null;
  file_name?: string | null;
  mime_type?: string | null;
  code_language?: string | null;
  content: string;
  provider?: string | null;
  user_prompt?: string | null;
  project_id?: string | null;
  category_id?: string | null;
  tags?: string[] | null;
  parent_asset_id?: string | null;
  parent_asset_ids?: string[] | null;
  lineage_edge_type?: string | null;
};

export type InstallHelpOutcome = {
  opened_finder: boolean;
  opened_browser: boolean;
  browser_id: string;
  browser_name: string;
  extensions_url: string;
  extension_dir: string | null;
  fallback_reason: string | null;
};

export type InstalledPluginRecord = {
  manifest: PluginManifestV1;
  kinds: string[];
  source: string;
  enabled: boolean;
  dir_path: string;
  session_token: string;
  trusted_cli_actions: string[];
};

export type KavrinoAccountSnapshot = {
  connected: boolean;
  base_url: string;
  balance: number;
  models: ComputeModelOption[];
  recent_history: unknown[];
  status_note: string | null;
};

export type LineageChainHeader = {
  root_asset_id: string;
  title: string;
  project_id: string | null;
  project_ids: string[];
  cover_asset_id: string;
  cover_thumb_url: string;
  cover_media_type: string;
  node_count: number;
  edge_count: number;
  is_cross_modal: boolean;
  modalities: string[];
  providers: string[];
  latest_updated_at: number;
  preview_thumbs: string[];
};

export type LineageChainHeadersPage = {
  items: LineageChainHeader[];
  total_all: number;
  total_matched: number;
  cross_modal_count: number;
  single_modal_count: number;
  has_more: boolean;
  project_counts: Record<string, number>;
  unassigned_count: number;
};

export type LineageChainHeadersQueryInput = {
  project_id?: string | null;
  search?: string | null;
  filter_kind?: string | null;
  limit?: number | null;
  offset?: number | null;
};

export type LineageChainSummary = {
  root_asset_id: string;
  title: string;
  project_id: string | null;
  cover_asset_id: string;
  node_count: number;
  edge_count: number;
  is_cross_modal: boolean;
  modalities: string[];
  providers: string[];
  latest_updated_at: number;
  nodes: LineageNodeItem[];
  edges: LineageEdgeItem[];
};

export type LineageEdgeItem = {
  parent_asset_id: string;
  child_asset_id: string;
  edge_type: string;
};

export type LineageNodeItem = {
  id: string;
  media_type: string;
  file_name: string | null;
  title: string | null;
  origin_type: string;
  provider: string;
  user_prompt: string | null;
  revised_prompt: string | null;
  is_cover: boolean;
  has_psd_source: boolean;
  source_created_at: number;
  thumb_url: string;
  original_url: string;
  width: number | null;
  height: number | null;
  duration_ms: number | null;
  page_count: number | null;
};

export type LocalCliProviderInfo = {
  id: string;
  name: string;
  kind: string;
  badge: string;
  binary_name: string | null;
  custom_binary_path: string | null;
  resolved_binary_path: string | null;
  installed: boolean;
  version: string | null;
  enabled: boolean;
  config_path: string;
  config_format: string;
  config_exists: boolean;
  mcp_configured: boolean;
  status: string;
  status_message: string;
  cli_register_command: string | null;
  supports_cli_register: boolean;
  install_hint: string;
};

export type LocalCliRegisterResult = {
  provider_id: string;
  ok: boolean;
  method: string;
  message: string;
  output: string | null;
};

export type LocalDirListing = {
  current_path: string;
  parent_path: string | null;
  breadcrumbs: string[][];
  shortcuts: LocalDirShortcut[];
  folders: LocalFsEntry[];
  files: LocalFsEntry[];
  total_files: number;
};

export type LocalDirShortcut = {
  id: string;
  label: string;
  path: string;
  kind: string;
};

export type LocalFsEntry = {
  name: string;
  path: string;
  is_dir: boolean;
  ext: string;
  size: number;
  modified_ms: number;
  media_type: string;
  previewable: boolean;
  preview_url: string | null;
};

export type McpClientHeartbeat = {
  pid: number;
  client_name: string;
  client_version: string;
  protocol_version: string;
  connected_at: number;
  last_seen: number;
  online: boolean;
};

export type McpConfigPlan = {
  client_id: string;
  client_name: string;
  config_path: string;
  file_exists: boolean;
  already_configured: boolean;
  preserved_servers: string[];
  server_key: string;
  server_command: string;
  before_preview: string;
  after_preview: string;
};

export type McpConfigWriteResult = {
  client_id: string;
  config_path: string;
  backup_path: string | null;
  preserved_servers: string[];
};

export type McpHubStatus = {
  enabled: boolean;
  binary_path: string;
  binary_exists: boolean;
  control_ready: boolean;
  rpc_port: number;
  clients: McpClientHeartbeat[];
  online_count: number;
  last_seen_ms: number | null;
  tools: McpToolToggleItem[];
  recent_calls: AgentCallAuditRow[];
  claude_code_command: string;
  skill_md_path: string | null;
  cli_symlink_path: string | null;
  cli_installed: boolean;
  cli_in_path: boolean;
  pending_review_count: number;
  local_cli_providers: LocalCliProviderInfo[];
};

export type McpToolToggleItem = {
  name: string;
  title_zh: string;
  title_en: string;
  description_zh: string;
  description_en: string;
  category: string;
  enabled: boolean;
};

export type MediaTypeInsightItem = {
  media_type: string;
  count: number;
  total_bytes: number;
  share_ratio: number;
};

export type MountAgentSkillRequestInput = {
  name: string;
  description?: string | null;
  skill_md_path?: string | null;
  invocation_hint?: string | null;
  cli_binary?: string | null;
};

export type OcrSampleItem = {
  asset_id: string;
  title: string;
  text_preview: string;
};

export type PairedExtensionView = {
  extension_id: string;
  browser_name: string;
  paired_at: number;
};

export type PatchPptxSlidesRequestInput = {
  asset_id: string;
  mode: string;
  edits: SlideTextEditItemInput[];
  edit_note?: string | null;
  set_as_cover?: boolean | null;
};

export type PendingBackfillItem = {
  provider: string;
  external_conv_id: string;
  conversation_title: string | null;
  external_file_id: string;
  external_msg_id: string | null;
  source_created_at: number;
  user_prompt: string | null;
};

export type PendingBackfillStore = {
  items: PendingBackfillItem[];
  updated_at: number;
};

export type PendingPairView = {
  extension_id: string;
  browser_name: string;
  nonce: string;
  requested_at: number;
};

export type PerfCacheConfig = {
  memory_budget_mb: number;
  ssd_thumb_threads: number;
  external_thumb_threads: number;
  sync_macos_finder_tags: boolean;
  prefer_exif_embedded_thumb: boolean;
};

export type PerfCacheConfigInput = {
  memory_budget_mb: number;
  ssd_thumb_threads: number;
  external_thumb_threads: number;
  sync_macos_finder_tags: boolean;
  prefer_exif_embedded_thumb: boolean;
};

export type PerfCacheStats = {
  volume_kind: string;
  active_thumb_threads: number;
  memory_budget_bytes: number;
  used_bytes: number;
  entry_count: number;
  hit_count: number;
  miss_count: number;
  eviction_count: number;
  config: PerfCacheConfig;
};

export type PluginCliActionSpec = {
  id: string;
  label: string;
  description: string;
  binary: string;
  scriptPath: string | null;
  timeoutMs: number | null;
};

export type PluginCommandSpec = {
  id: string;
  title: string;
  shortcut: string | null;
  description: string | null;
};

export type PluginContextMenuSpec = {
  id: string;
  label: string;
  mediaTypes: string[] | null;
  extensions: string[] | null;
  selection: string | null;
};

export type PluginInspectorSpec = {
  path: string;
  title: string | null;
  height: number | null;
  multiSelect: boolean | null;
};

export type PluginLogEntry = {
  timestamp_ms: number;
  plugin_id: string;
  level: string;
  message: string;
};

export type PluginMainConfig = {
  url: string;
  serviceMode: boolean;
  width: number | null;
  height: number | null;
  minWidth: number | null;
  minHeight: number | null;
  alwaysOnTop: boolean | null;
  resizable: boolean | null;
  shortcut: string | null;
  multiple: boolean | null;
};

export type PluginManifestV1 = {
  schemaVersion: number;
  id: string;
  version: string;
  name: string;
  description: string | null;
  author: string | null;
  logo: string | null;
  keywords: string[];
  minAppVersion: string | null;
  compat: string[];
  permissions: string[];
  main: PluginMainConfig | null;
  preview: Record<string, PluginPreviewBinding>;
  commands: PluginCommandSpec[];
  contextMenu: PluginContextMenuSpec[];
  cliActions: PluginCliActionSpec[];
};

export type PluginPreviewBinding = {
  inspector: PluginInspectorSpec | null;
  viewer: PluginViewerSpec | null;
  thumbnail: PluginThumbnailSpec | null;
};

export type PluginThumbnailSpec = {
  path: string | null;
  cliActionId: string | null;
  size: number | null;
};

export type PluginViewerSpec = {
  path: string;
  title: string | null;
};

export type PresetStepResult = {
  step_index: number;
  step_id: string;
  kind: string;
  label: string;
  status: string;
  detail: string | null;
  elapsed_ms: number;
};

export type PresetTrialStepEvent = {
  run_id: string;
  preset_id: string;
  step_index: number;
  total_steps: number;
  step_id: string;
  label: string;
  status: string;
  detail: string | null;
  elapsed_ms: number;
};

export type PreviewArchiveEntry = {
  path: string;
  size: number;
  is_dir: boolean;
  media_type?: string;
};

export type PreviewSheetMeta = {
  name: string;
  row_count: number;
  col_count: number;
  headers: string[];
  sample_rows: string[][];
};

export type PreviewSlideMeta = {
  index: number;
  title: string;
  bullets: string[];
  notes: string | null;
};

export type PreviewSubtitleCue = {
  index: number;
  start_ms: number;
  end_ms: number;
  text: string;
};

export type ProjectProgressInsightItem = {
  project_id: string;
  project_name: string;
  color: string | null;
  total_assets: number;
  cover_assets: number;
  favorite_assets: number;
  high_rated_assets: number;
  completion_ratio: number;
  total_bytes: number;
};

export type ProjectRecord = {
  id: string;
  name: string;
  color: string | null;
  sort_order: number;
  asset_count: number;
  created_at: number;
  auto_tags: string[];
  parent_id: string | null;
  description: string | null;
};

export type PromptTemplateRecord = {
  id: string;
  title: string;
  description: string | null;
  content: string;
  negative_prompt: string | null;
  tags: string[];
  source_asset_id: string | null;
  reference_asset_id: string | null;
  reference_thumb_url: string | null;
  preferred_ratio: string | null;
  preferred_model: string | null;
  cover_asset_id: string | null;
  ref_asset_ids: string[];
  target_provider: string | null;
  modality: string | null;
  channels: string[];
  performance_note: string | null;
  style_kit_id: string | null;
  requires_subject_input: boolean;
  variable_presets: RecipeVariablePreset[];
  post_steps: RecipePostStep[];
  usage_count: number;
  approved_output_count: number;
  created_at: number;
  updated_at: number;
};

export type PromptTemplateRecordInput = {
  id: string;
  title: string;
  description?: string | null;
  content: string;
  negative_prompt?: string | null;
  tags?: string[];
  source_asset_id?: string | null;
  reference_asset_id?: string | null;
  reference_thumb_url?: string | null;
  preferred_ratio?: string | null;
  preferred_model?: string | null;
  cover_asset_id?: string | null;
  ref_asset_ids?: string[];
  target_provider?: string | null;
  modality?: string | null;
  channels?: string[];
  performance_note?: string | null;
  style_kit_id?: string | null;
  requires_subject_input?: boolean;
  variable_presets?: RecipeVariablePresetInput[];
  post_steps?: RecipePostStepInput[];
  usage_count?: number;
  approved_output_count?: number;
  created_at: number;
  updated_at: number;
};

export type ProviderInsightItem = {
  provider: string;
  count: number;
  share_ratio: number;
  cover_count: number;
  high_rated_count: number;
  finalization_rate: number;
};

export type PublishRecord = {
  channel: string;
  status: string;
  published_at: number | null;
  post_url: string | null;
  is_hit: boolean;
  metrics_note: string | null;
};

export type PublishRecordInput = {
  channel: string;
  status?: string;
  published_at?: number | null;
  post_url?: string | null;
  is_hit?: boolean;
  metrics_note?: string | null;
};

export type QuickEditImageRequestInput = {
  asset_id: string;
  mode?: string;
  format?: string;
  quality?: number | null;
  width?: number | null;
  height?: number | null;
  keep_aspect?: boolean | null;
  rotate_deg?: number | null;
  flip_h?: boolean | null;
  flip_v?: boolean | null;
  strip_metadata?: boolean | null;
  crop_x?: number | null;
  crop_y?: number | null;
  crop_w?: number | null;
  crop_h?: number | null;
};

export type QuickExportOptionsInput = {
  asset_ids: string[];
  dest_dir: string;
  format?: string;
  quality?: number;
  max_edge?: number | null;
  keep_metadata?: boolean;
};

export type QuickExportReport = {
  exported_count: number;
  dest_dir: string;
  first_file_path: string | null;
  total_bytes: number;
};

export type RecipeDistillCandidate = {
  asset_id: string;
  root_asset_id: string;
  title: string;
  thumb_url: string;
  version_count: number;
  rating: number;
  prompt_preview: string;
  reason: string;
};

export type RecipePackImportResult = {
  template_id: string;
  template_title: string;
  imported_media_count: number;
};

export type RecipePostStep = {
  id: string;
  kind: string;
  label: string | null;
  params: unknown;
};

export type RecipePostStepInput = {
  id: string;
  kind: string;
  label?: string | null;
  params?: unknown;
};

export type RecipeVariablePreset = {
  id: string;
  name: string;
  values: Record<string, string>;
};

export type RecipeVariablePresetInput = {
  id: string;
  name: string;
  values?: Record<string, string>;
};

export type ReframePadRequestInput = {
  asset_id: string;
  target_ratio: string;
  anchor?: string;
  padding_pct?: number;
  bg_hex?: string | null;
  generate_outpaint_mask?: boolean;
  set_as_cover?: boolean;
};

export type ReframePadResponse = {
  derived_asset: AssetDetail;
  outpaint_mask_path: string | null;
};

export type ReviewInboxItem = {
  id: string;
  asset_id: string;
  asset_title: string;
  media_type: string;
  file_abs_path: string;
  status: string;
  created_at: number;
  delivered_at?: number;
  resolved_at?: number;
  resolved_asset_id?: string;
  annotations: AssetAnnotation[];
  locked_overlay?: StageOverlaySpec;
  context_md_path?: string;
  frame_paths: string[];
  note?: string;
  prompt_block: string;
};

export type SaveAssetEditRequestInput = {
  asset_id: string;
  mode: string;
  text_content?: string | null;
  bytes_base64?: string | null;
  title?: string | null;
  edit_note?: string | null;
  file_name?: string | null;
  mime_type?: string | null;
  media_type?: string | null;
  set_as_cover?: boolean | null;
};

export type SaveMaskCompositeRequestInput = {
  asset_id: string;
  mask_png_base64: string;
  composite_png_base64?: string | null;
  note?: string | null;
  save_composite_as_version?: boolean;
};

export type SaveMaskCompositeResponse = {
  mask_abs_path: string;
  derived_composite_asset: AssetDetail | null;
};

export type SaveSpreadsheetEditRequestInput = {
  asset_id: string;
  mode: string;
  sheets: SpreadsheetSheetDataInput[];
  edit_note?: string | null;
  set_as_cover?: boolean | null;
};

export type SessionClusterProposal = {
  cluster_id: string;
  label: string;
  asset_ids: string[];
  thumb_urls: string[];
  time_span_minutes: number;
  suggested_project_name: string | null;
  common_tags: string[];
};

export type ShareToAiResult = {
  asset_id: string;
  pack_dir: string;
  context_md_path: string;
  frame_paths: string[];
  clipboard_written: boolean;
  summary_text: string;
};

export type SlideTextEditItemInput = {
  index: number;
  title: string;
  bullets?: string[];
  notes?: string | null;
};

export type SmartAiConfigUpdateInput = {
  enabled?: boolean | null;
  provider?: string | null;
  base_url?: string | null;
  model?: string | null;
  api_key?: string | null;
  clear_api_key?: boolean | null;
  auto_ocr_on_import?: boolean | null;
  max_tags_per_asset?: number | null;
};

export type SmartAiConfigView = {
  enabled: boolean;
  provider: string;
  base_url: string;
  model: string;
  has_api_key: boolean;
  api_key_masked: string;
  auto_ocr_on_import: boolean;
  max_tags_per_asset: number;
  vision_ocr_supported: boolean;
};

export type SmartFolderRecord = {
  id: string;
  name: string;
  color: string | null;
  query: string;
  created_at: number;
};

export type SmartFolderRecordInput = {
  id: string;
  name: string;
  color?: string | null;
  query: string;
  created_at: number;
};

export type SmartOrganizePlan = {
  scanned_count: number;
  ocr_enriched_count: number;
  ai_enriched_count: number;
  proposals: SmartOrganizeProposal[];
  session_clusters: SessionClusterProposal[];
};

export type SmartOrganizeProposal = {
  asset_id: string;
  current_title: string;
  file_name: string;
  media_type: string;
  thumb_url: string;
  suggested_title: string | null;
  suggested_project_id: string | null;
  suggested_project_name: string | null;
  suggested_category_id: string | null;
  suggested_category_name: string | null;
  suggested_tags: string[];
  ai_caption: string | null;
  ocr_snippet: string | null;
  source_engine: string;
  confidence: number;
  reason: string;
};

export type SpreadsheetDataResponse = {
  asset_id: string;
  file_name: string;
  format: string;
  sheets: SpreadsheetSheetData[];
  truncated: boolean;
};

export type SpreadsheetSheetData = {
  name: string;
  rows: string[][];
};

export type SpreadsheetSheetDataInput = {
  name: string;
  rows: string[][];
};

export type SqliteColumnInfo = {
  name: string;
  col_type: string;
  not_null: boolean;
  pk: boolean;
};

export type SqliteInspectResponse = {
  asset_id: string;
  file_name: string;
  file_size: number;
  page_size: number;
  tables: SqliteTableMeta[];
  total_tables: number;
};

export type SqliteQueryResponse = {
  columns: string[];
  rows: (string | null)[][];
  total_rows: number | null;
  truncated: boolean;
  elapsed_ms: number;
};

export type SqliteTableMeta = {
  name: string;
  kind: string;
  row_count: number;
  sql: string | null;
  columns: SqliteColumnInfo[];
};

export type StageOverlaySpec = {
  locked_by_user: boolean;
  updated_at: number;
  summary?: string;
  cover_recipe?: unknown;
  doc_theme_recipe?: unknown;
  svg_palette_map?: Record<string, string>;
};

export type StageOverlaySpecInput = {
  locked_by_user?: boolean;
  updated_at?: number;
  summary?: string | null;
  cover_recipe?: unknown;
  doc_theme_recipe?: unknown;
  svg_palette_map?: Record<string, string> | null;
};

export type StudioBrandingConfig = {
  enabled: boolean | null;
  brand_name: string | null;
  brand_tagline: string | null;
  accent_hex: string | null;
  contact_info: string | null;
  show_vex_badge: boolean | null;
  logo_data_url: string | null;
};

export type StudioBrandingConfigInput = {
  enabled?: boolean | null;
  brand_name?: string | null;
  brand_tagline?: string | null;
  accent_hex?: string | null;
  contact_info?: string | null;
  show_vex_badge?: boolean | null;
  logo_data_url?: string | null;
};

export type StyleKitRecord = {
  id: string;
  name: string;
  tagline: string | null;
  palette_hexes: string[];
  positive_directives: string[];
  negative_guardrails: string[];
  anchor_asset_ids: string[];
  linked_studio_branding: boolean;
  created_at: number;
  updated_at: number;
};

export type StyleKitRecordInput = {
  id: string;
  name: string;
  tagline?: string | null;
  palette_hexes?: string[];
  positive_directives?: string[];
  negative_guardrails?: string[];
  anchor_asset_ids?: string[];
  linked_studio_branding?: boolean;
  created_at: number;
  updated_at: number;
};

export type SubtitleTranslateRequestInput = {
  asset_id: string;
  target_language: string;
  endpoint_url: string;
  api_key?: string | null;
  model: string;
  mode: string;
};

export type TagGroupRecord = {
  id: string;
  name: string;
  color: string;
  tags: string[];
};

export type TagGroupRecordInput = {
  id: string;
  name: string;
  color: string;
  tags: string[];
};

export type TagHygieneSuggestion = {
  canonical_tag: string;
  merge_sources: string[];
  total_assets: number;
  reason: string;
};

export type TagRecord = {
  id: string;
  name: string;
  asset_count: number;
};

export type TranscribeResult = {
  subtitle_asset: AssetDetail;
  cue_count: number;
  language: string;
  parent_transcript_updated: boolean;
};

export type TrimMediaAssetRequestInput = {
  asset_id: string;
  action: string;
  mode: string;
  start_ms: number;
  end_ms: number;
  title?: string | null;
  edit_note?: string | null;
  set_as_cover?: boolean | null;
};

export type UndoStateView = {
  can_undo: boolean;
  undo_label: string | null;
  can_redo: boolean;
  redo_label: string | null;
};

export type UnindexableSidecar = {
  path: string;
  reason: string;
};

export type UnlinkedLineageCandidate = {
  candidate_id: string;
  parent_asset_id: string;
  child_asset_id: string;
  parent_title: string;
  child_title: string;
  parent_thumb_url: string;
  child_thumb_url: string;
  reason: string;
  similarity_pct: number;
};

export type UpdateAssetMetaPatchInput = {
  asset_id: string;
  title?: string | null;
  project_id?: string | null;
  project_ids?: string[] | null;
  category_id?: string | null;
  tags?: string[] | null;
  rating?: number | null;
  is_favorite?: boolean | null;
  is_archived?: boolean | null;
  notes?: string | null;
  annotations?: AssetAnnotationInput[] | null;
  workflow_status?: string | null;
  publish_records?: PublishRecordInput[] | null;
};

export type UpdateTextArtifactVersionRequestInput = {
  parent_asset_id: string;
  content: string;
  title?: string | null;
  edit_note?: string | null;
  set_as_cover?: boolean;
};

export type UpdaterConfigView = {
  current_version: string;
  default_endpoint: string;
  active_endpoint: string;
  endpoint_override: string | null;
};

export type VaultHealthReport = {
  sqlite_integrity_ok: boolean;
  total_db_assets: number;
  total_disk_sidecars: number;
  missing_original_files: string[];
  missing_thumbnails: number;
  orphan_disk_sidecars: number;
  repaired_thumbnails: number;
  repaired_index_count: number;
  unindexable_sidecars: UnindexableSidecar[];
};

export type VaultOverviewState = {
  vault_configured: boolean;
  vault_path: string | null;
  vault_name: string | null;
  recent_vaults: string[];
  rpc_port: number;
  total_assets: number;
  total_bytes: number;
  favorite_assets: number;
  archived_assets: number;
  unassigned_assets: number;
  conversation_count: number;
  lineage_chain_count: number;
  provider_counts: Record<string, number>;
  media_type_counts: Record<string, number>;
  projects: ProjectRecord[];
  categories: CategoryRecord[];
  tags: TagRecord[];
  smart_folders: SmartFolderRecord[];
  tag_groups: TagGroupRecord[];
  undo_state: UndoStateView;
  paired_extensions: PairedExtensionView[];
  pending_pair_requests: PendingPairView[];
  detected_editors: DetectedEditorApp[];
  detected_browsers: DetectedBrowserApp[];
  has_sample_project: boolean;
  automation: AutomationConfig;
  prompt_templates: PromptTemplateRecord[];
  style_kits: StyleKitRecord[];
  extension_dist_path: string | null;
  preferred_editor_app: string | null;
  app_language: string | null;
  close_to_tray: boolean | null;
};

export type VaultStorageHealthInfo = {
  vault_path: string;
  is_cache_isolated: boolean;
  is_cloud_or_nas: boolean;
  storage_hint: string;
};

export type VisualClusterGroup = {
  cluster_id: string;
  kind: string;
  similarity_pct: number;
  recommended_keep_id: string;
  already_same_lineage: boolean;
  members: VisualClusterMember[];
};

export type VisualClusterMember = {
  asset_id: string;
  root_asset_id: string;
  title: string;
  file_name: string;
  width: number | null;
  height: number | null;
  file_size: number;
  rating: number;
  is_favorite: boolean;
  has_psd_source: boolean;
  thumb_url: string;
  distance_to_best: number;
  similarity_pct: number;
  is_recommended_keep: boolean;
};

export type VisualClusterScanReport = {
  total_hashed: number;
  newly_hashed: number;
  cluster_count: number;
  total_redundant_items: number;
  clusters: VisualClusterGroup[];
};

export type WatchFolderRule = {
  id: string;
  path: string;
  label: string;
  enabled: boolean;
  default_project_id: string | null;
  auto_trash_source: boolean;
  created_at: number;
};

export type WhisperStatus = {
  installed: boolean;
  venv_dir: string;
  python_found: string | null;
  python_version: string | null;
  ffmpeg_available: boolean;
  ffmpeg_has_subtitles_filter: boolean;
  default_model: string;
  supported_models: string[];
};

export type WorkbenchCutoutRequestInput = {
  asset_id: string;
  mode?: string;
  bg_hex?: string | null;
  export_mask?: boolean;
  set_as_cover?: boolean;
};

export type WorkbenchCutoutResponse = {
  mode: string;
  vision_supported: boolean;
  preview_data_url: string | null;
  mask_path: string | null;
  derived_asset: AssetDetail | null;
  elapsed_ms: number;
};

export type WorkbenchGenerateRequestInput = {
  channel: string;
  capability?: string;
  model_id: string;
  prompt: string;
  negative_prompt?: string | null;
  aspect_ratio?: string | null;
  primary_asset_id?: string | null;
  ref_asset_ids?: string[];
  mask_abs_path?: string | null;
  style_kit_id?: string | null;
  recipe_id?: string | null;
  workbench_session_id?: string | null;
};

export type WorkbenchGenerateResponse = {
  job: AiJobRecord;
  derived_assets: AssetDetail[];
  post_steps_summary: string[];
};

export type WorkbenchSessionRecord = {
  id: string;
  title: string;
  primary_asset_id: string;
  compare_asset_id: string | null;
  ref_asset_ids: string[];
  draft_prompt: string | null;
  negative_prompt: string | null;
  style_kit_id: string | null;
  recipe_id: string | null;
  active_tool: string | null;
  compute_channel: string | null;
  model_id: string | null;
  aspect_ratio: string | null;
  updated_at: number;
  primary_thumb_url: string | null;
};

export type WorkbenchSessionRecordInput = {
  id: string;
  title: string;
  primary_asset_id: string;
  compare_asset_id?: string | null;
  ref_asset_ids?: string[];
  draft_prompt?: string | null;
  negative_prompt?: string | null;
  style_kit_id?: string | null;
  recipe_id?: string | null;
  active_tool?: string | null;
  compute_channel?: string | null;
  model_id?: string | null;
  aspect_ratio?: string | null;
  updated_at: number;
  primary_thumb_url?: string | null;
};

export type WorkflowPreset = {
  id: string;
  name: string;
  description: string;
  steps: WorkflowPresetStep[];
  agent_enabled: boolean;
  builtin: boolean;
  default_dest_dir: string | null;
  export_format: string;
};

export type WorkflowPresetInput = {
  id: string;
  name: string;
  description: string;
  steps: WorkflowPresetStepInput[];
  agent_enabled?: boolean;
  builtin?: boolean;
  default_dest_dir?: string | null;
  export_format?: string;
};

export type WorkflowPresetRunReport = {
  run_id: string;
  preset_id: string;
  preset_name: string;
  ok: boolean;
  cancelled: boolean;
  is_trial: boolean;
  processed_count: number;
  output_dir: string | null;
  proposal_gallery_path: string | null;
  context_md_path: string | null;
  steps: PresetStepResult[];
};

export type WorkflowPresetRunRequestInput = {
  preset_id: string;
  asset_ids?: string[];
  project_id?: string | null;
  dest_dir?: string | null;
  is_trial?: boolean;
};

export type WorkflowPresetStep = {
  id: string;
  kind: string;
  label_zh: string;
  label_en: string;
};

export type WorkflowPresetStepInput = {
  id: string;
  kind: string;
  label_zh: string;
  label_en: string;
};

export type WorkspaceCockpitSummary = {
  total_assets: number;
  recent_7d_assets: number;
  conversation_count: number;
  recipe_count: number;
  style_kit_count: number;
  project_count: number;
  active_sessions: WorkbenchSessionRecord[];
  recent_projects: CockpitProjectCard[];
  triage: CockpitTriageSummary;
  unlinked_candidates: UnlinkedLineageCandidate[];
  recipe_candidates: RecipeDistillCandidate[];
};

export type WorkspaceInsightsReport = {
  generated_at: number;
  total_assets: number;
  total_bytes: number;
  favorite_assets: number;
  cover_assets: number;
  high_rated_assets: number;
  unassigned_assets: number;
  total_lineage_chains: number;
  total_iterations: number;
  cross_modal_edges: number;
  recent_7d_count: number;
  recent_30d_count: number;
  template_count: number;
  total_words: number;
  total_duration_ms: number;
  total_slides: number;
  total_pages: number;
  by_media_type: MediaTypeInsightItem[];
  by_provider: ProviderInsightItem[];
  by_project: ProjectProgressInsightItem[];
  workflow_counts: Record<string, number>;
  vault_health: VaultStorageHealthInfo;
};
