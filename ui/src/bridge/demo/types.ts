import type { JsonObject } from "../records.ts";

/**
 * Records of the demonstration vault. They carry the keys of the records the
 * native commands answer with, so a view cannot tell the two bridges apart.
 * Declared as type aliases (not interfaces) so that they pass for the
 * bridge's plain JSON objects.
 */

export type PublishRecord = {
  channel: string;
  status: string;
  published_at: number | null;
  post_url: string | null;
  is_hit: boolean;
  metrics_note: string | null;
};

export type PreviewSlide = { index: number; title: string; bullets: string[]; notes: string | null };

/** Per-kind preview facts; every key optional, absent keys left out. */
export type PreviewMeta = JsonObject & { slides?: PreviewSlide[]; sheets?: Array<JsonObject & { name: string }> };

export type Annotation = JsonObject & { id: string; status: string };

/** An asset as the asset list answers it, plus the full extracted text the front end reads. */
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
  extracted_text: string | null;
  preview_meta: PreviewMeta | null;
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

/** One asset of the sample vault: its list item and what only its detail shows. */
export type DemoAsset = {
  item: AssetListItem;
  notes: string | null;
  thread_context: string | null;
  sha256: string;
  file_abs_path: string;
  palette: string[];
  /** The whole text of a text asset. */
  textContent?: string;
  annotations?: Annotation[];
  stage_overlay?: JsonObject;
};

export type LineageEdge = { parent_asset_id: string; child_asset_id: string; edge_type: string };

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

export type CategoryRecord = {
  id: string;
  parent_id: string | null;
  name: string;
  sort_order: number;
  asset_count: number;
};

export type SmartFolderRecord = { id: string; name: string; color: string | null; query: string; created_at: number };

export type TagGroupRecord = { id: string; name: string; color: string; tags: string[] };

export type StudioBranding = {
  studio_branding_enabled: boolean;
  studio_brand_name: string;
  studio_brand_tagline: string;
  studio_accent_hex: string;
  studio_contact_info: string;
  studio_show_vex_badge: boolean;
  studio_logo_data_url: string | null;
};

export type UndoEntry = { label: string; snapshot: string };

/** The in-memory vault the demonstration answers from. */
export type MockVault = {
  projects: ProjectRecord[];
  categories: CategoryRecord[];
  smart_folders: SmartFolderRecord[];
  tag_groups: TagGroupRecord[];
  prompt_templates: JsonObject[];
  automation: JsonObject;
  assets: DemoAsset[];
  edges: LineageEdge[];
  studio_branding: StudioBranding;
  has_sample_project: boolean;
  undo_stack: UndoEntry[];
  redo_stack: UndoEntry[];
};
