import { isProSourceFormat } from "../media/assetDisplay.ts";
import { fileExtension } from "../media/mediaKinds.ts";

export type QuickEditFormat = "original" | "png" | "webp" | "jpg";

export interface QuickEditState {
  format: QuickEditFormat;
  quality: number;
  lockAspect: boolean;
  width: string;
  height: string;
  rotation: number;
  flipH: boolean;
  flipV: boolean;
  strip: boolean;
}

export interface QuickEditSource {
  fileName: string;
  mimeType: string;
  width: number;
  height: number;
}

export const isProSource = (source: QuickEditSource) => isProSourceFormat(source.fileName, source.mimeType);

export function initialQuickEdit(source: QuickEditSource): QuickEditState {
  return {
    format: isProSource(source) ? "png" : "original",
    quality: 88,
    lockAspect: true,
    width: source.width > 0 ? String(source.width) : "",
    height: source.height > 0 ? String(source.height) : "",
    rotation: 0,
    flipH: false,
    flipV: false,
    strip: false,
  };
}

/** The stored file's format as the edit names formats (jpeg counts as jpg). */
export function fileFormat(source: QuickEditSource): string {
  const ext = fileExtension(source.fileName);
  return ext === "jpeg" ? "jpg" : ext;
}

/** The format the edit writes. */
export function effectiveFormat(state: QuickEditState, source: QuickEditSource): string {
  if (state.format !== "original") return state.format;
  if (isProSource(source)) return "png";
  return fileFormat(source) || "png";
}

/** The original size after the chosen rotation. */
export function rotatedSize(state: QuickEditState, source: QuickEditSource): [number, number] {
  return state.rotation % 180 === 0 ? [source.width, source.height] : [source.height, source.width];
}

export function hasChange(state: QuickEditState, source: QuickEditSource): boolean {
  const [w, h] = rotatedSize(state, source);
  return (
    isProSource(source) ||
    state.rotation !== 0 ||
    state.flipH ||
    state.flipV ||
    effectiveFormat(state, source) !== fileFormat(source) ||
    state.strip ||
    Number(state.width) !== w ||
    Number(state.height) !== h
  );
}

/** Overwriting is for edits that keep the file's own format, never for layered sources. */
export function overwriteOffered(state: QuickEditState, source: QuickEditSource): boolean {
  return !isProSource(source) && effectiveFormat(state, source) === fileFormat(source);
}

const digits = (text: string) => text.replace(/\D/g, "").slice(0, 5);

/** Types into the width or height field; with the lock on, the other side follows. */
export function editSide(state: QuickEditState, source: QuickEditSource, side: "width" | "height", text: string): QuickEditState {
  const value = digits(text);
  const next = { ...state, [side]: value };
  const [w, h] = rotatedSize(state, source);
  if (state.lockAspect && value !== "" && w > 0 && h > 0) {
    const n = Number(value);
    if (side === "width") next.height = String(Math.max(1, Math.round((n * h) / w)));
    else next.width = String(Math.max(1, Math.round((n * w) / h)));
  }
  return next;
}

export type SizePreset = "original" | "half" | 2048 | 1080 | 800;

export function applySizePreset(state: QuickEditState, source: QuickEditSource, preset: SizePreset): QuickEditState {
  const [w, h] = rotatedSize(state, source);
  if (preset === "original") return { ...state, width: String(w), height: String(h) };
  if (preset === "half") {
    return { ...state, width: String(Math.max(16, Math.round(w / 2))), height: String(Math.max(16, Math.round(h / 2))) };
  }
  const long = Math.max(w, h, 1);
  const scale = preset / long;
  return {
    ...state,
    width: String(Math.max(16, Math.round(w * scale))),
    height: String(Math.max(16, Math.round(h * scale))),
  };
}

export function rotate(state: QuickEditState, delta: 90 | -90): QuickEditState {
  return { ...state, rotation: (((state.rotation + delta) % 360) + 360) % 360, width: state.height, height: state.width };
}

export function quickEditRequest(assetId: string, state: QuickEditState, mode: "new_version" | "overwrite") {
  return {
    asset_id: assetId,
    mode,
    format: state.format,
    quality: state.quality,
    width: Number(state.width) || null,
    height: Number(state.height) || null,
    keep_aspect: state.lockAspect,
    rotate_deg: state.rotation,
    flip_h: state.flipH,
    flip_v: state.flipV,
    strip_metadata: state.strip,
  };
}
