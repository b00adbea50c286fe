import type { AssetListItem } from "../bridge/records.ts";
import type { MediaKind } from "../media/mediaKinds.ts";

export const PITCH_FALLBACK_COLOURS = ["#0e7c86", "#b0512c", "#2d649e", "#2b7568", "#6d4fa8", "#9c4362"] as const;

/** Up to six colours: the assets' valid dominant colours in order, then the fixed list. */
export function pitchPalette(items: readonly AssetListItem[]): string[] {
  const out: string[] = [];
  for (const item of items) {
    const hex = typeof item.dominant_hex === "string" ? item.dominant_hex.trim().toLowerCase() : "";
    if (/^#[0-9a-f]{6}$/.test(hex) && !out.includes(hex)) out.push(hex);
    if (out.length === 6) return out;
  }
  for (const hex of PITCH_FALLBACK_COLOURS) {
    if (out.length === 6) break;
    if (!out.includes(hex)) out.push(hex);
  }
  return out;
}

/** Where the view opens: the cinema on the given asset, else the moodboard at the start. */
export function pitchStart(items: readonly AssetListItem[], initialId: string | null | undefined) {
  const at = initialId ? items.findIndex((item) => item.id === initialId) : -1;
  return { view: at >= 0 ? ("cinema" as const) : ("moodboard" as const), index: Math.max(0, at) };
}

/** Kinds whose own controls use the arrow keys; Space is left to video and audio only. */
const ARROW_KINDS: ReadonlySet<MediaKind> = new Set(["presentation", "video", "audio"]);

/**
 * The index after a key in the cinema view, or null when the key is not the view's: arrows
 * wrap around except on presentations, video and audio; Space moves on except on video and audio.
 */
export function pitchKeyStep(key: string, kind: MediaKind, index: number, count: number): number | null {
  if (count <= 0) return null;
  if (key === "ArrowRight" || key === "ArrowLeft") {
    if (ARROW_KINDS.has(kind)) return null;
    return (index + (key === "ArrowRight" ? 1 : -1) + count) % count;
  }
  if (key === " ") {
    if (kind === "video" || kind === "audio") return null;
    return (index + 1) % count;
  }
  return null;
}

/** Kinds whose full text is fetched for the stage (PDF documents show their pages instead). */
export function pitchNeedsFullText(kind: MediaKind, fileName: string, mimeType: string): boolean {
  if (kind === "svg" || kind === "html" || kind === "code") return true;
  if (kind !== "document") return false;
  return !(/\.pdf$/i.test(fileName) || mimeType.toLowerCase().includes("pdf"));
}

export const two = (n: number) => String(n).padStart(2, "0");
