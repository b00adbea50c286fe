import type { AssetDetail, AssetListItem, AssetPreviewMeta } from "../bridge/records.ts";
import { assetDisplayTitle } from "../media/assetDisplay.ts";
import { assetMediaKind, type MediaKind } from "../media/mediaKinds.ts";

/** The asset as every stage reads it, built from a detail record or a bare list item. */
export interface StageAsset {
  item: AssetListItem;
  id: string;
  title: string;
  kind: MediaKind;
  mimeType: string;
  fileName: string;
  extractedText: string;
  previewMeta: AssetPreviewMeta;
  notes: string;
  nextVersionNum: number;
}

/**
 * What tells one stored file of an asset from the next: an edit in place keeps the asset's id
 * but changes its file, and the stage must then start afresh (its source, length and marks).
 * The original's address carries the file's hash; size and length cover addresses without it.
 */
export function stageRevision(asset: StageAsset): string {
  const { item } = asset;
  return [asset.id, item.original_url, String(item.file_size), item.duration_ms === null ? "" : String(item.duration_ms)].join("|");
}

export type StageName =
  | "video"
  | "audio"
  | "presentation"
  | "document"
  | "spreadsheet"
  | "diagram"
  | "subtitle"
  | "sqlite"
  | "archive"
  | "model3d"
  | "svg"
  | "html"
  | "code"
  | "plain";

/** Builds the record the stages share. `text` is what the viewer fetched, when it did. */
export function normaliseAsset(source: AssetDetail | AssetListItem, text?: string | null): StageAsset {
  // A detail carries its row, its own file facts, the extracted text and the notes; a bare row
  // only its excerpt.
  const detail = "item" in source ? source : null;
  const item = detail ? detail.item : (source as AssetListItem);
  const mimeType = source.mime_type || item.mime_type;
  const fileName = source.file_name || item.file_name || "";
  const versions = item.version_count > 0 ? item.version_count : 1;
  return {
    item,
    id: item.id,
    title: assetDisplayTitle(item),
    kind: assetMediaKind(item.media_type, mimeType, fileName),
    mimeType,
    fileName,
    extractedText: text || detail?.extracted_text || item.text_excerpt || "",
    previewMeta: source.preview_meta ?? item.preview_meta ?? {},
    notes: detail?.notes ?? "",
    nextVersionNum: Math.max(2, versions + 1),
  };
}

/** The stage that shows an asset of this kind; archives that are SQLite files get the console. */
export function chooseStage(kind: MediaKind, fileName: string, mimeType: string): StageName {
  if (kind === "archive") {
    const name = fileName.toLowerCase();
    const sqlite = /\.(sqlite3?|db)$/.test(name) || mimeType.toLowerCase().includes("sqlite");
    return sqlite ? "sqlite" : "archive";
  }
  if (kind === "image") return "plain";
  return kind;
}

const DEFAULT_EXTENSIONS: Partial<Record<StageName, string>> = {
  spreadsheet: ".csv",
  diagram: ".mmd",
  subtitle: ".srt",
  sqlite: ".sqlite",
  model3d: ".glb",
};

/** The asset's file name, or one made from its title for stages that need a name. */
export function stageFileName(asset: StageAsset, stage: StageName | "epub" | "calendar"): string {
  if (asset.fileName) return asset.fileName;
  const ext = stage === "epub" ? ".epub" : stage === "calendar" ? ".ics" : (DEFAULT_EXTENSIONS[stage] ?? "");
  return `${asset.title}${ext}`;
}

/** A file name made from a title: no path or shell characters, no white space, at most 60 characters. */
export function downloadName(title: string, fallback: string): string {
  const cleaned = title
    .trim()
    .replace(/[\\/:*?"<>|\r\n]+/g, "_")
    .replace(/\s+/g, "_")
    .slice(0, 60)
    .trim();
  return cleaned === "" ? fallback : cleaned;
}

/** The file name less its extension, else the title, else the fallback word. */
export function baseName(asset: StageAsset, fallback: string): string {
  const withoutExt = asset.fileName.replace(/\.[^./\\]*$/, "");
  return withoutExt || asset.title || fallback;
}

/** "mm:ss.t", and "00:00.0" for a negative or non-finite time. */
export function timeLabel(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "00:00.0";
  const tenths = Math.floor(seconds * 10 + 1e-6);
  const minutes = Math.floor(tenths / 600);
  const rest = tenths - minutes * 600;
  return `${String(minutes).padStart(2, "0")}:${String(Math.floor(rest / 10)).padStart(2, "0")}.${rest % 10}`;
}

/** Downloads generated content from a blob link, released 1.5 seconds later. */
export function downloadBlob(data: Blob, fileName: string): void {
  const url = URL.createObjectURL(data);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1500);
}

export function downloadText(text: string, fileName: string, mime = "text/plain;charset=utf-8"): void {
  downloadBlob(new Blob([text], { type: mime }), fileName);
}

/** Bytes as "{} B", kilobytes with one decimal or megabytes with two. */
export function sizeLabel(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "0 B";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(2)} MB`;
}

/** A canvas as base64 PNG bytes (no data-URL prefix). */
export function canvasPngBase64(canvas: HTMLCanvasElement): string {
  return canvas.toDataURL("image/png").replace(/^data:image\/png;base64,/, "");
}

/** Text as base64 of its UTF-8 bytes. */
export function utf8Base64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
