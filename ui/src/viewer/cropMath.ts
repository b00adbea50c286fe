import { fileExtension } from "../media/mediaKinds.ts";
import { tr } from "../i18n/language.ts";

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}
export const WHOLE: Rect = { x: 0, y: 0, w: 1, h: 1 };

export const PRESETS: Array<{ id: string; label: string; ratio: number | "orig" | null }> = [
  { id: "free", get label() { return tr("自由", "Free"); }, ratio: null },
  { id: "orig", get label() { return tr("原比例", "Original"); }, ratio: "orig" },
  { id: "1:1", label: "1:1", ratio: 1 },
  { id: "3:4", get label() { return tr("3:4 小红书", "3:4 Rednote"); }, ratio: 3 / 4 },
  { id: "4:3", label: "4:3", ratio: 4 / 3 },
  { id: "16:9", label: "16:9", ratio: 16 / 9 },
  { id: "9:16", get label() { return tr("9:16 竖屏", "9:16 Vertical"); }, ratio: 9 / 16 },
  { id: "3:2", label: "3:2", ratio: 3 / 2 },
  { id: "2:3", label: "2:3", ratio: 2 / 3 },
];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The image's size after a quarter-turn rotation. */
export const rotatedSize = (w: number, h: number, rotate: number) => (rotate % 180 === 0 ? { w, h } : { w: h, h: w });

/** The ratio of a preset for an image of this (rotated) size; null for "free". */
export function presetRatio(id: string, size: { w: number; h: number }): number | null {
  const preset = PRESETS.find((p) => p.id === id);
  if (!preset || preset.ratio === null) return null;
  return preset.ratio === "orig" ? size.w / size.h : preset.ratio;
}

/** The largest centred rectangle of ratio r in an image of ratio R. */
export function ratioRect(r: number, size: { w: number; h: number }): Rect {
  const R = size.w / size.h;
  if (R > r) {
    const w = clamp(r / R, 0.05, 1);
    return { x: (1 - w) / 2, y: 0, w, h: 1 };
  }
  const h = clamp(R / r, 0.05, 1);
  return { x: 0, y: (1 - h) / 2, w: 1, h };
}

export const cropIsSet = (r: Rect) => r.x > 0.001 || r.y > 0.001 || r.w < 0.999 || r.h < 0.999;

export function ownFormat(fileName: string): string {
  const ext = fileExtension(fileName);
  if (ext === "jpeg") return "jpg";
  return ext || "png";
}

export type OutputFormat = "original" | "png" | "webp" | "jpg";

export const effectiveFormat = (chosen: OutputFormat, pro: boolean, fileName: string) =>
  chosen === "original" ? (pro ? "png" : ownFormat(fileName)) : chosen;

export interface CropState {
  rect: Rect;
  rotate: number;
  flipH: boolean;
  flipV: boolean;
  format: OutputFormat;
  quality: number;
  strip: boolean;
}

export function changed(s: CropState, pro: boolean, fileName: string): boolean {
  return (
    cropIsSet(s.rect) ||
    s.rotate !== 0 ||
    s.flipH ||
    s.flipV ||
    effectiveFormat(s.format, pro, fileName) !== ownFormat(fileName) ||
    s.strip ||
    pro
  );
}

export function canOverwrite(s: CropState, pro: boolean, fileName: string): boolean {
  return changed(s, pro, fileName) && !pro && effectiveFormat(s.format, pro, fileName) === ownFormat(fileName);
}

export function overwriteTooltip(s: CropState, pro: boolean, fileName: string): string {
  if (pro) return tr("专业分层源文件受保护，请使用「存为新版本 V+1」", "Layered design sources are protected: use “Save as New Version V+1”");
  if (effectiveFormat(s.format, pro, fileName) !== ownFormat(fileName)) return tr("转换文件格式时请使用「存为新版本 V+1」保留原图", "To change the format, use “Save as New Version V+1” and keep the original");
  return tr("直接覆写当前文件（支持 Ctrl+Z 瞬间撤回）", "Overwrite this file in place (Ctrl+Z undoes it)");
}

export const outputSize = (rect: Rect, size: { w: number; h: number }) => ({
  w: Math.max(1, Math.round(rect.w * size.w)),
  h: Math.max(1, Math.round(rect.h * size.h)),
});

/** The smallest fraction an edge may leave on one axis. */
export const minFraction = (pixels: number) => Math.min(0.4, Math.max(0.04, 24 / Math.max(1, pixels)));

export function quickEditRequest(assetId: string, mode: "overwrite" | "new_version", s: CropState) {
  const set = cropIsSet(s.rect);
  return {
    asset_id: assetId,
    mode,
    format: s.format,
    quality: s.quality,
    rotate_deg: s.rotate,
    flip_h: s.flipH,
    flip_v: s.flipV,
    strip_metadata: s.strip,
    crop_x: set ? s.rect.x : null,
    crop_y: set ? s.rect.y : null,
    crop_w: set ? s.rect.w : null,
    crop_h: set ? s.rect.h : null,
  };
}

export type Handle = "move" | "n" | "s" | "w" | "e" | "nw" | "ne" | "sw" | "se";

/**
 * A drag of the body or a handle by (dx, dy) in fractions, from the rectangle the drag began with.
 * Under a ratio (`ratio` in pixel terms, `size` the rotated image) edges keep the ratio.
 */
export function dragRect(start: Rect, handle: Handle, dx: number, dy: number, size: { w: number; h: number }, ratio: number | null): Rect {
  const minW = minFraction(size.w);
  const minH = minFraction(size.h);
  if (handle === "move") {
    return { ...start, x: clamp(start.x + dx, 0, 1 - start.w), y: clamp(start.y + dy, 0, 1 - start.h) };
  }
  let { x, y, w, h } = start;
  const right = x + w;
  const bottom = y + h;
  const hasN = handle.includes("n");
  const hasS = handle.includes("s");
  const hasW = handle.includes("w");
  const hasE = handle.includes("e");
  if (hasW) x = clamp(start.x + dx, 0, right - minW);
  if (hasE) w = clamp(start.w + dx, minW, 1 - start.x);
  if (hasW) w = right - x;
  if (hasN) y = clamp(start.y + dy, 0, bottom - minH);
  if (hasS) h = clamp(start.h + dy, minH, 1 - start.y);
  if (hasN) h = bottom - y;
  if (ratio === null) return { x, y, w, h };
  // Fraction-space ratio: w/h in fractions equals ratio × (image height / image width).
  const k = ratio * (size.h / size.w);
  const cx = start.x + start.w / 2;
  const cy = start.y + start.h / 2;
  if ((hasN || hasS) && !(hasW || hasE)) {
    let nw = h * k;
    if (nw > 1) {
      nw = 1;
      h = nw / k;
      if (hasN) y = bottom - h;
    }
    return { x: clamp(cx - nw / 2, 0, 1 - nw), y, w: nw, h };
  }
  if ((hasW || hasE) && !(hasN || hasS)) {
    let nh = w / k;
    if (nh > 1) {
      nh = 1;
      w = nh * k;
      if (hasW) x = right - w;
    }
    return { x, y: clamp(cy - nh / 2, 0, 1 - nh), w, h: nh };
  }
  // Corner: follow the larger move, anchored at the opposite corner.
  const useW = Math.abs(dx) * size.w >= Math.abs(dy) * size.h;
  let cw = useW ? w : h * k;
  const maxW = hasW ? right : 1 - start.x;
  const maxH = hasN ? bottom : 1 - start.y;
  cw = clamp(cw, Math.max(minW, minH * k), Math.min(maxW, maxH * k));
  const ch = cw / k;
  return { x: hasW ? right - cw : start.x, y: hasN ? bottom - ch : start.y, w: cw, h: ch };
}
