import type * as R from "../records.generated.ts";

/**
 * Records of the demonstration vault. They carry the keys of the records the
 * native commands answer with, so a view cannot tell the two bridges apart.
 * Declared as type aliases (not interfaces) so that they pass for the
 * bridge's plain JSON objects.
 */

export type PublishRecord = R.PublishRecord;

export type PreviewSlide = R.PreviewSlideMeta;

/** Per-kind preview facts; every key optional, absent keys left out. */
export type PreviewMeta = R.AssetPreviewMeta;

export type Annotation = R.AssetAnnotation;

/** An asset as the asset list answers it, plus the full extracted text the front end reads. */
export type AssetListItem = R.AssetListItem & { extracted_text: string | null };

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
  stage_overlay?: R.StageOverlaySpec;
};

export type LineageEdge = { parent_asset_id: string; child_asset_id: string; edge_type: string };

export type ProjectRecord = R.ProjectRecord;

export type CategoryRecord = R.CategoryRecord;

export type SmartFolderRecord = R.SmartFolderRecord;

export type TagGroupRecord = R.TagGroupRecord;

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
  prompt_templates: R.PromptTemplateRecord[];
  automation: R.AutomationConfig;
  assets: DemoAsset[];
  edges: LineageEdge[];
  studio_branding: StudioBranding;
  has_sample_project: boolean;
  undo_stack: UndoEntry[];
  redo_stack: UndoEntry[];
};
