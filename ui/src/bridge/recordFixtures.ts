import type {
  AssetDetail,
  AssetListItem,
  ConversationGroupItem,
  LineageNodeItem,
  ProjectRecord,
  PromptTemplateRecord,
  StudioBrandingConfig,
  StyleKitRecord,
  DiscoveredResource,
  ExtensionHubStatus,
  InstalledPluginRecord,
  PluginCliActionSpec,
  PluginContextMenuSpec,
  PluginMainConfig,
  PluginManifestV1,
  VaultOverviewState,
} from "./records.ts";
import { blankAssetRow } from "./blankRecords.ts";
import { pluginManifest } from "./demo/serviceState.ts";

export { previewBinding } from "./demo/serviceState.ts";

/**
 * Records for tests: every member the core writes, blank as the core writes a blank
 * one, with the members a test names laid over them.
 */
export function assetRow(given: Partial<AssetListItem> & { id: string }): AssetListItem {
  return {
    ...blankAssetRow(given.id),
    media_type: "image",
    mime_type: "image/png",
    origin_type: "import",
    provider: "manual",
    batch_size: 1,
    version_count: 1,
    ...given,
  };
}

export function assetDetailOf(item: AssetListItem, given: Partial<AssetDetail> = {}): AssetDetail {
  return {
    item,
    root_user_prompt: null,
    thread_context: null,
    notes: null,
    annotations: [],
    sha256: "",
    mime_type: item.mime_type,
    file_name: item.file_name,
    duration_ms: item.duration_ms,
    page_count: item.page_count,
    word_count: item.word_count,
    code_language: item.code_language,
    extracted_text: null,
    preview_meta: item.preview_meta,
    file_abs_path: "",
    palette: [],
    lineage_nodes: [],
    lineage_edges: [],
    ...given,
  };
}

/** The overview of an open vault that holds nothing yet. */
export function overviewState(given: Partial<VaultOverviewState> = {}): VaultOverviewState {
  return {
    vault_configured: true,
    vault_path: "/vault",
    vault_name: "vault",
    recent_vaults: [],
    rpc_port: 0,
    total_assets: 0,
    total_bytes: 0,
    favorite_assets: 0,
    archived_assets: 0,
    unassigned_assets: 0,
    conversation_count: 0,
    lineage_chain_count: 0,
    provider_counts: {},
    media_type_counts: {},
    projects: [],
    categories: [],
    tags: [],
    smart_folders: [],
    tag_groups: [],
    undo_state: { can_undo: false, undo_label: null, can_redo: false, redo_label: null },
    paired_extensions: [],
    pending_pair_requests: [],
    detected_editors: [],
    detected_browsers: [],
    has_sample_project: false,
    automation: { auto_tag: false, auto_categorize: false, rules: [] },
    prompt_templates: [],
    style_kits: [],
    extension_dist_path: null,
    preferred_editor_app: null,
    app_language: null,
    close_to_tray: null,
    ...given,
  };
}

/** What the core answers before any vault is chosen. */
export function unconfiguredOverview(given: Partial<VaultOverviewState> = {}): VaultOverviewState {
  return overviewState({ vault_configured: false, vault_path: null, vault_name: null, ...given });
}

export function pluginManifestOf(
  given: Partial<PluginManifestV1> & Pick<PluginManifestV1, "id">,
): PluginManifestV1 {
  return pluginManifest({ version: "1.0.0", name: given.id, ...given });
}

export function installedPlugin(
  manifest: PluginManifestV1,
  given: Partial<InstalledPluginRecord> = {},
): InstalledPluginRecord {
  return {
    manifest,
    kinds: [],
    source: "installed",
    enabled: true,
    dir_path: `/plugins/${manifest.id}`,
    session_token: `token-${manifest.id}`,
    trusted_cli_actions: [],
    ...given,
  };
}

export function discoveredEntry(given: Partial<DiscoveredResource> & { id: string }): DiscoveredResource {
  return {
    url: `https://example.com/${given.id}.png`,
    page_url: null,
    page_title: null,
    provider: "unknown",
    media_type: "image",
    title: "",
    meta_summary: "",
    mime_type: null,
    preview_url: null,
    prompt_hint: null,
    file_name: null,
    external_file_id: null,
    external_conv_id: null,
    width: null,
    height: null,
    discovered_at: 0,
    ingested_asset_id: null,
    requires_browser_fetch: false,
    fetch_status: null,
    fetch_error: null,
    ...given,
  };
}

/** The hub's status with nothing paired, online or listed. */
export function hubStatusOf(given: Partial<ExtensionHubStatus> = {}): ExtensionHubStatus {
  return {
    rpc_port: 0,
    vault_configured: true,
    extension_dist_path: null,
    bundle_ready: false,
    paired_count: 0,
    online_count: 0,
    last_seen_ms: null,
    primary_browser_name: null,
    primary_extension_version: null,
    capture_mode: "auto",
    sessions: [],
    paired_extensions: [],
    pending_pair_requests: [],
    browsers: [],
    discovered_un_ingested_count: 0,
    ...given,
  };
}

export function cliActionSpec(id: string, binary: string, given: Partial<PluginCliActionSpec> = {}): PluginCliActionSpec {
  return { id, label: id, description: "", binary, scriptPath: null, timeoutMs: null, ...given };
}

export function contextMenuSpec(id: string, label: string, given: Partial<PluginContextMenuSpec> = {}): PluginContextMenuSpec {
  return { id, label, mediaTypes: null, extensions: null, selection: null, ...given };
}

export function mainConfig(url: string, given: Partial<PluginMainConfig> = {}): PluginMainConfig {
  return {
    url,
    serviceMode: false,
    width: null,
    height: null,
    minWidth: null,
    minHeight: null,
    alwaysOnTop: null,
    resizable: null,
    shortcut: null,
    multiple: null,
    ...given,
  };
}

export function projectRecord(given: Partial<ProjectRecord> & { id: string }): ProjectRecord {
  return {
    name: given.id,
    color: null,
    sort_order: 0,
    asset_count: 0,
    created_at: 0,
    auto_tags: [],
    parent_id: null,
    description: null,
    ...given,
  };
}

export function lineageNode(given: Partial<LineageNodeItem> & { id: string }): LineageNodeItem {
  return {
    media_type: "image",
    file_name: null,
    title: null,
    origin_type: "import",
    provider: "manual",
    user_prompt: null,
    revised_prompt: null,
    is_cover: false,
    has_psd_source: false,
    source_created_at: 0,
    thumb_url: "",
    original_url: "",
    width: null,
    height: null,
    duration_ms: null,
    page_count: null,
    ...given,
  };
}

export function conversationGroup(given: Partial<ConversationGroupItem> & { id: string }): ConversationGroupItem {
  return {
    provider: "manual",
    external_conv_id: given.id,
    title: null,
    canonical_url: "",
    asset_count: 0,
    unassigned_count: 0,
    project_ids: [],
    last_captured_at: 0,
    sample_thumbs: [],
    sample_prompt: null,
    ...given,
  };
}

export function promptTemplate(given: Partial<PromptTemplateRecord> & { id: string }): PromptTemplateRecord {
  return {
    title: "",
    description: null,
    content: "",
    negative_prompt: null,
    tags: [],
    source_asset_id: null,
    reference_asset_id: null,
    reference_thumb_url: null,
    preferred_ratio: null,
    preferred_model: null,
    cover_asset_id: null,
    ref_asset_ids: [],
    target_provider: null,
    modality: null,
    channels: [],
    performance_note: null,
    style_kit_id: null,
    requires_subject_input: false,
    variable_presets: [],
    post_steps: [],
    usage_count: 0,
    approved_output_count: 0,
    created_at: 0,
    updated_at: 0,
    ...given,
  };
}

export function styleKit(given: Partial<StyleKitRecord> & { id: string }): StyleKitRecord {
  return {
    name: given.id,
    tagline: null,
    palette_hexes: [],
    positive_directives: [],
    negative_guardrails: [],
    anchor_asset_ids: [],
    linked_studio_branding: false,
    created_at: 0,
    updated_at: 0,
    ...given,
  };
}

/** The studio branding as the core answers it before anything was set. */
export function brandingOf(given: Partial<StudioBrandingConfig> = {}): StudioBrandingConfig {
  return {
    enabled: null,
    brand_name: null,
    brand_tagline: null,
    accent_hex: null,
    contact_info: null,
    show_vex_badge: null,
    logo_data_url: null,
    ...given,
  };
}
