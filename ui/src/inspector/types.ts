import type { AssetDetail, AssetListItem, CategoryRecord, DetectedEditorApp, ProjectRecord, TagGroupRecord } from "../bridge/records.ts";
import type { AssetActions } from "../actions/index.ts";

export type ViewerMode = "view" | "annotate";

/** What the root offers the inspector beyond the shared asset operations. */
export interface InspectorHost {
  actions: AssetActions;
  showStatus(message: string): void;
  onAddToRemixTray(rows: AssetListItem[]): void;
  onClearMultiSelect(): void;
  onSelectAssetId(id: string): void;
  onSendAnnotationsToRemix(detail: AssetDetail): void;
  onAttachEditedFile(assetId: string): void;
  onOpenQuickCaptureWithParent(row: AssetListItem): void;
  /** Views that belong to other parts of the interface; their controls show only when offered. */
  onOpenViewer?(mode: ViewerMode, compareIds?: string[]): void;
  onOpenCompare?(leftId: string, rightId: string): void;
  onSearchByColorHex?(hex: string): void;
  onOpenCropModal?(detail: AssetDetail): void;
  onOpenBatchExport?(rows?: AssetListItem[]): void;
  onOpenBatchDelivery?(): void;
  onOpenStudioShare?(): void;
  onOpenInCreativeTrails?(rootId: string, assetId: string): void;
}

export interface InspectorData {
  width: number;
  detail: AssetDetail | null;
  selectedAssets: AssetListItem[];
  projects: ProjectRecord[];
  categories: CategoryRecord[];
  tagGroups: TagGroupRecord[];
  detectedEditors: DetectedEditorApp[];
  inRemixTray: boolean;
  inTrashScope: boolean;
  renameTrigger: number;
}

export const text = (value: unknown) => (typeof value === "string" ? value : "");
export const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
/** A tag's colour: that of the last tag group listing it. */
export function tagColor(tagGroups: readonly TagGroupRecord[], tag: string): string | null {
  let color: string | null = null;
  for (const group of tagGroups) if (group.tags.includes(tag)) color = group.color || color;
  return color;
}
