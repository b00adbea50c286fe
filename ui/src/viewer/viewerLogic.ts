import type { MediaKind } from "../media/mediaKinds.ts";

export const MIN_ZOOM = 0.12;
export const MAX_ZOOM = 32;
export const clampZoom = (z: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));

/** The zoom that fits the image into the free area (never above 2). */
export function fitZoom(
  viewer: { width: number; height: number },
  image: { width: number; height: number },
  options: { annotate: boolean; immersive: boolean; lineage: boolean },
): number {
  const freeW = Math.max(160, viewer.width - (options.annotate ? 360 : 88));
  const freeH = Math.max(160, viewer.height - (options.immersive ? 32 : options.lineage ? 164 : 112));
  if (image.width <= 0 || image.height <= 0) return 1;
  return Math.min(freeW / image.width, freeH / image.height, 2);
}

/** Zooms about a point: the image point under (cx, cy) stays there. */
export function zoomAbout(zoom: number, pan: { x: number; y: number }, next: number, at: { x: number; y: number } | null) {
  const z = clampZoom(next);
  if (!at) return { zoom: z, pan };
  const k = z / zoom;
  return { zoom: z, pan: { x: at.x - (at.x - pan.x) * k, y: at.y - (at.y - pan.y) * k } };
}

/** The rating a number key gives: the same rating again clears it. */
export const nextRating = (current: number, pressed: number) => (current === pressed ? 0 : pressed);

/** Whether a drawn region is big enough to keep (at least 0.02 by 0.02 of the image). */
export const keepsRegion = (w: number, h: number) => Math.abs(w) >= 0.02 && Math.abs(h) >= 0.02;

export const compareColumns = (n: number) => (n === 3 ? 3 : 2);

/** Kinds where the arrow keys belong to the stage, not to the gallery. */
export const arrowsMoveGallery = (kind: MediaKind) => kind !== "video" && kind !== "audio" && kind !== "presentation";

export const annotationId = (now: number) => `ann_${now.toString(36)}`;

export const round4 = (v: number) => Math.round(v * 10_000) / 10_000;

/** The indices of the neighbours to preload: two before and two after. */
export function neighbours(index: number, length: number): number[] {
  return [index - 2, index - 1, index + 1, index + 2].filter((i) => i >= 0 && i < length && i !== index);
}

export type ViewerKeyAction =
  | { type: "close" }
  | { type: "move"; delta: number }
  | { type: "version"; delta: number }
  | { type: "zoom"; factor: number }
  | { type: "toggleFit" }
  | { type: "fit" }
  | { type: "lock" }
  | { type: "rotate"; delta: number }
  | { type: "immersive" }
  | { type: "eyedropper" }
  | { type: "annotate" }
  | { type: "favorite" }
  | { type: "rate"; value: number }
  | null;

/** What a key does in the single-asset viewer (Escape is handled by the caller's layers). */
export function viewerKey(key: string, shift: boolean, kind: MediaKind): ViewerKeyAction {
  const image = kind === "image";
  const k = key.length === 1 ? key.toLowerCase() : key;
  if (k === " " && image) return { type: "close" };
  if (k === "q") return { type: "close" };
  if ((k === "ArrowLeft" || k === "ArrowRight") && arrowsMoveGallery(kind)) return { type: "move", delta: k === "ArrowLeft" ? -1 : 1 };
  if ((k === "a" || k === "d") && image) return { type: "move", delta: k === "a" ? -1 : 1 };
  if (k === "v") return { type: "version", delta: shift ? -1 : 1 };
  if (/^[0-5]$/.test(k)) return { type: "rate", value: Number(k) };
  if (k === "s") return { type: "favorite" };
  if (!image) return null;
  if (k === "+" || k === "=" || k === "w") return { type: "zoom", factor: 1.25 };
  if (k === "-") return { type: "zoom", factor: 1 / 1.25 };
  if (k === "z") return { type: "toggleFit" };
  if (k === "x") return { type: "fit" };
  if (k === "l") return { type: "lock" };
  if (k === "r") return { type: "rotate", delta: shift ? 270 : 90 };
  if (k === "h") return { type: "immersive" };
  if (k === "i") return { type: "eyedropper" };
  if (k === "c") return { type: "annotate" };
  return null;
}

/** The version the lineage compare sets against the current one: the one before it, else the first other. */
export function compareCounterpart(lineageIds: readonly string[], currentId: string): string | null {
  const at = lineageIds.indexOf(currentId);
  if (at > 0) return lineageIds[at - 1]!;
  return lineageIds.find((id) => id !== currentId) ?? null;
}

/**
 * The rendition drawn under the picture while its full original is on its way: the thumbnail,
 * until the original at `full` is decoded; none where the thumbnail is the picture itself.
 */
export function previewUnder(full: string, thumb: string, decoded: string | null): string | null {
  if (!full || !thumb || thumb === full || decoded === full) return null;
  return thumb;
}
