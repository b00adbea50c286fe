import { assetDisplayTitle, type TitledAsset } from "../media/assetDisplay.ts";
import { fileExtension } from "../media/mediaKinds.ts";

export interface NamedAsset extends TitledAsset {
  id?: unknown;
  width?: unknown;
  height?: unknown;
  file_name?: unknown;
}

const NAME_LIMIT = 32;

/**
 * The file name an export proposes: the asset's title made safe for every file system, its
 * pixel size, and the requested format (else the stored file's extension, else png).
 */
export function semanticFileName(asset: NamedAsset, format?: string | null): string {
  const id = String(asset.id ?? "");
  const title = assetDisplayTitle(asset) || id;
  const firstLine = title.split(/\r?\n/)[0] ?? "";
  let stem = firstLine
    .replace(/[\\/:*?"<>|]+/g, " ")
    .replace(/\s+/g, "_")
    .replace(/^_+|_+$/g, "");
  stem = Array.from(stem).slice(0, NAME_LIMIT).join("").replace(/_+$/, "");
  if (stem === "") stem = id;
  const width = typeof asset.width === "number" && asset.width > 0 ? asset.width : null;
  const height = typeof asset.height === "number" && asset.height > 0 ? asset.height : null;
  const size = width !== null && height !== null ? `_${width}x${height}` : "";
  const ext = (format ?? "").trim().toLowerCase() || fileExtension(typeof asset.file_name === "string" ? asset.file_name : "") || "png";
  return `${stem}${size}.${ext}`;
}
