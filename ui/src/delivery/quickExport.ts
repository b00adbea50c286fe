import type { AssetListItem, QuickExportOptionsInput } from "../bridge/records.ts";
import { assetMediaKind } from "../media/mediaKinds.ts";

export type QuickExportFormat = "original" | "png" | "jpg" | "webp";

export interface QuickExportChoice {
  format: QuickExportFormat;
  maxEdge: number | null;
  quality: number;
  keepMetadata: boolean;
}

export const INITIAL_QUICK_EXPORT: QuickExportChoice = { format: "original", maxEdge: null, quality: 90, keepMetadata: true };

export const isImageItem = (item: AssetListItem) => assetMediaKind(item.media_type, item.mime_type, item.file_name ?? null) === "image";

/** The counts of the summary line: all assets, images, and the other kinds copied as they are. */
export function exportCounts(items: readonly AssetListItem[]) {
  const images = items.filter(isImageItem).length;
  const bytes = items.reduce((sum, item) => sum + (typeof item.file_size === "number" ? item.file_size : 0), 0);
  return { total: items.length, images, others: items.length - images, bytes };
}

/** "当前将导出 N 项作品（图像 a · 其他原格式 b）" without its size. */
export function exportSummary(items: readonly AssetListItem[]): string {
  const { total, images, others } = exportCounts(items);
  const parts = [images > 0 ? `图像 ${images}` : null, others > 0 ? `其他原格式 ${others}` : null].filter(Boolean);
  return `当前将导出 ${total} 项作品${parts.length > 0 ? `（${parts.join(" · ")}）` : ""}`;
}

/**
 * The export's options: without an image among the assets nothing is converted, whatever was
 * chosen before, since every other kind is copied as it is.
 */
export function quickExportOptions(items: readonly AssetListItem[], destDir: string, choice: QuickExportChoice): QuickExportOptionsInput {
  const hasImages = items.some(isImageItem);
  return {
    asset_ids: items.map((item) => String(item.id)),
    dest_dir: destDir,
    format: hasImages ? choice.format : "original",
    quality: choice.quality,
    max_edge: hasImages && choice.format !== "original" ? choice.maxEdge : null,
    keep_metadata: choice.keepMetadata,
  };
}

/** What to show in the file manager afterwards: the one file written, else the folder. */
export function revealTarget(report: { exported_count: number; first_file_path?: string | null; dest_dir: string }): string {
  return report.exported_count === 1 && report.first_file_path ? report.first_file_path : report.dest_dir;
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(value >= 100 ? 0 : 1)} ${units[unit]}`;
}
