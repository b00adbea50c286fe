import type { ReactNode } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AssetAnnotation, AssetDetail, AssetListItem, LineageNodeItem } from "../bridge/records.ts";
import type { ViewerPluginMatcher } from "./PluginPreviewSlot.tsx";
import type { StageHandlers } from "./stageTypes.ts";

export type ViewerMode = "view" | "annotate";

export interface ViewerRoot {
  api: NativeApi;
  items: readonly AssetListItem[];
  selectedId: string | null;
  setSelectedId(id: string | null): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string, options?: { undoable?: boolean }): void;
  branding?: { enabled: boolean; name: string; tagline: string; accent: string } | null;
  /** Closes the viewer's caller side and searches the gallery for a colour. */
  searchColour?(hex: string): void;
  /** Hands the annotations of an asset to the remix basket. */
  sendAnnotationsToRemix?(detail: AssetDetail): void;
  /** Opens the version compare of a lineage (the viewer closes first). */
  openLineageCompare?(nodes: LineageNodeItem[], leftId: string, rightId: string): void;
  /** The viewer plug-ins: a matching one shows its sandboxed page in place of the picture or stage. */
  viewerPlugin?: ViewerPluginMatcher;
  /** The long jobs running now with their progress and cancel, shown inside the viewer. */
  jobs?: ReactNode;
  /** The library's undo and redo (Ctrl+Z and Ctrl+Shift+Z inside the viewer). */
  undo?(): Promise<void>;
  redo?(): Promise<void>;
}

/** What the viewer needs of the root: every native command it reaches, as handlers. */
export interface ViewerActions extends Required<Pick<StageHandlers, "saveTextVersion" | "saveAssetEdit" | "assetMutated" | "extractSlideImages" | "extractDocumentImages" | "notify" | "copyText">> {
  api: NativeApi;
  saveAnnotations(assetId: string, annotations: AssetAnnotation[]): Promise<void>;
  setRating(assetId: string, rating: number): Promise<void>;
  setFavorite(assetId: string, favorite: boolean): Promise<void>;
  trash(assetId: string): Promise<void>;
  extractVideoFrame(assetId: string, dataUrl: string, seconds: number, setAsCover: boolean): Promise<void>;
  exportOriginal(assetId: string): Promise<void>;
  openExternally(item: Pick<AssetListItem, "id" | "original_url">): Promise<void>;
  select(id: string): void;
  searchColour?(hex: string): void;
  sendAnnotationsToRemix?(detail: AssetDetail): void;
  openLineageCompare?(nodes: LineageNodeItem[], leftId: string, rightId: string): void;
  viewerPlugin?: ViewerPluginMatcher;
  branding?: ViewerRoot["branding"];
  undo?(): Promise<void>;
  redo?(): Promise<void>;
}
