// Layout of the tall exports drawn in the page: the deck's stitched long image and the typeset
// document's 2× picture.

/** Cuts `text` into lines no wider than `width` (by `measure`), at most `max` of them. */
export function wrapLines(measure: (text: string) => number, text: string, width: number, max: number): string[] {
  const out: string[] = [];
  let line = "";
  for (const ch of text) {
    if (line && measure(line + ch) > width) {
      out.push(line);
      if (out.length === max) return out;
      line = ch;
    } else line += ch;
  }
  if (line && out.length < max) out.push(line);
  return out;
}

export const DECK_LONG_WIDTH = 1080;
const DECK_LONG_MAX = 14000;
const DECK_LONG_HEAD = 220;
const DECK_LONG_FOOT = 120;
const DECK_LONG_GAP = 28;

/**
 * The deck's long image: min(14000, 220 + the blocks' heights plus 28 each + 120) pixels high;
 * the blocks are placed from the top and those that no longer fit above the footer are left out.
 */
export function deckLongLayout(blockHeights: readonly number[]): { height: number; tops: number[] } {
  const total = DECK_LONG_HEAD + blockHeights.reduce((sum, h) => sum + h + DECK_LONG_GAP, 0) + DECK_LONG_FOOT;
  const height = Math.min(DECK_LONG_MAX, total);
  const tops: number[] = [];
  let y = DECK_LONG_HEAD;
  for (const h of blockHeights) {
    if (y + h + DECK_LONG_GAP + DECK_LONG_FOOT > height) break;
    tops.push(y);
    y += h + DECK_LONG_GAP;
  }
  return { height, tops };
}

export const HIFI_WIDTH = 1200;
export const HIFI_MAX_HEIGHT = 4800;
export const HIFI_FOOTER = 64;

/** The typeset page's 2× picture: its height in page pixels (at most 4800) and whether the text was cut. */
export function hifiPageHeight(contentHeight: number): { height: number; cut: boolean } {
  const total = Math.ceil(Math.max(0, contentHeight)) + HIFI_FOOTER;
  return { height: Math.min(HIFI_MAX_HEIGHT, total), cut: total > HIFI_MAX_HEIGHT };
}
