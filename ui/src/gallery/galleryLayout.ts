import { assetMediaKind, type MediaKind } from "../media/mediaKinds.ts";
import type { DisplayPrefs, ViewLayout } from "../layout/layoutValues.ts";

/** The fields of a list row the layout reads. */
export interface LayoutItem {
  id: string;
  media_type?: string | null;
  mime_type?: string | null;
  file_name?: string | null;
  width?: number | null;
  height?: number | null;
  source_created_at?: number | null;
}

export const HEADER_HEIGHT = 34;
export const LIST_ROW_HEIGHT = 45;
export const OVERSCAN_PX = 680;
export const BUCKET_PX = 600;
const MIN_WIDTH = 240;

const KIND_ASPECT: Partial<Record<MediaKind, number>> = {
  video: 16 / 9,
  presentation: 16 / 9,
  document: 0.78,
  html: 1.38,
  svg: 1.32,
  code: 1.35,
  audio: 1.65,
};

const kindOf = (item: LayoutItem) => assetMediaKind(item.media_type, item.mime_type, item.file_name);
const kindAspect = (kind: MediaKind) => KIND_ASPECT[kind] ?? 1;
const hasSize = (item: LayoutItem) => (item.width ?? 0) > 0 && (item.height ?? 0) > 0;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Width over height of an item as the justified rows count it. */
export function justifiedAspect(item: LayoutItem): number {
  // The kind matters only without a size; working it out for every item of a long list on
  // every page that arrives is most of the layout's time.
  if (hasSize(item)) return clamp(item.width! / item.height!, 0.54, 2.45);
  const kind = kindOf(item);
  return kind === "image" ? 1 : kindAspect(kind);
}

/** Width over height of an item as the waterfall columns count it. */
export function waterfallAspect(item: LayoutItem): number {
  if (!hasSize(item)) return kindAspect(kindOf(item));
  return clamp(item.width! / item.height!, 0.32, 3.2);
}

export function captionHeight(display: Pick<DisplayPrefs, "showTitle" | "showMeta">): number {
  return (display.showTitle ? 22 : 0) + (display.showMeta ? 16 : 0);
}

export function groupingOn(display: Pick<DisplayPrefs, "groupByDate">, sortBy: string, layout: ViewLayout): boolean {
  return display.groupByDate !== false && (sortBy === "newest" || sortBy === "oldest") && layout !== "list";
}

const DAY_MS = 86_400_000;

function localDayNumber(date: Date): number {
  // Calendar days, independent of daylight-saving shifts.
  return Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / DAY_MS);
}

/** The date header an item falls under, seen from `now`. */
export function dateGroupLabel(createdAt: number, now: number): string {
  const date = new Date(createdAt > 0 ? createdAt : now);
  const daysBack = localDayNumber(new Date(now)) - localDayNumber(date);
  if (daysBack === 0) return "今天";
  if (daysBack === 1) return "昨天";
  if (daysBack >= 2 && daysBack <= 14) return `${date.getMonth() + 1} 月 ${date.getDate()} 日`;
  return `${date.getFullYear()} 年 ${date.getMonth() + 1} 月`;
}

export interface DateGroup<T> {
  label: string;
  items: Array<{ item: T; index: number }>;
}

/** Items grouped by date label, groups in the order they first appear. */
export function groupByDate<T extends LayoutItem>(items: readonly T[], now: number): DateGroup<T>[] {
  const groups = new Map<string, DateGroup<T>>();
  items.forEach((item, index) => {
    const label = dateGroupLabel(item.source_created_at ?? 0, now);
    let group = groups.get(label);
    if (!group) {
      group = { label, items: [] };
      groups.set(label, group);
    }
    group.items.push({ item, index });
  });
  return [...groups.values()];
}

export type LayoutBox =
  | { kind: "header"; key: string; top: number; left: number; width: number; height: number; label: string; count: number }
  | {
      kind: "item";
      key: string;
      /** Position of the item in the list. */
      index: number;
      top: number;
      left: number;
      width: number;
      /** The media area; the caption sits under it. */
      mediaHeight: number;
      height: number;
    };

export interface GalleryLayout {
  boxes: LayoutBox[];
  totalHeight: number;
  /** Box indices by 600-pixel band of the content, for finding what is on screen. */
  buckets: number[][];
}

export interface LayoutOptions {
  layout: ViewLayout;
  width: number;
  cardSize: number;
  display: DisplayPrefs;
  sortBy: string;
  now: number;
}

export interface JustifiedRow {
  height: number;
  widths: number[];
}

/** Rows of equal height filling the width; only the last row may stay short. */
export function justifiedRows(ratios: readonly number[], width: number, target: number, gap: number): JustifiedRow[] {
  const W = Math.max(MIN_WIDTH, width);
  const rows: JustifiedRow[] = [];
  let row: number[] = [];
  let sum = 0;
  for (const ratio of ratios) {
    row.push(ratio);
    sum += ratio;
    const n = row.length;
    const fit = (W - gap * (n - 1)) / sum;
    if (fit <= target || n * target > 1.65 * W) {
      const height = Math.max(108, fit);
      const widths = row.slice(0, -1).map((r) => Math.max(64, Math.round(height * r)));
      const used = widths.reduce((a, b) => a + b, 0);
      widths.push(Math.max(64, W - gap * (n - 1) - used));
      rows.push({ height, widths });
      row = [];
      sum = 0;
    }
  }
  if (row.length > 0) {
    const n = row.length;
    const height = sum * target + gap * (n - 1) > W ? (W - gap * (n - 1)) / sum : target;
    rows.push({ height, widths: row.map((r) => Math.max(64, Math.round(height * r))) });
  }
  return rows;
}

function bucketize(boxes: LayoutBox[], totalHeight: number): number[][] {
  const buckets: number[][] = Array.from({ length: Math.max(1, Math.ceil(totalHeight / BUCKET_PX)) }, () => []);
  boxes.forEach((box, i) => {
    const first = Math.floor(box.top / BUCKET_PX);
    const last = Math.min(buckets.length - 1, Math.floor((box.top + box.height) / BUCKET_PX));
    for (let b = first; b <= last; b++) buckets[b]!.push(i);
  });
  return buckets;
}

export function computeGalleryLayout<T extends LayoutItem>(items: readonly T[], options: LayoutOptions): GalleryLayout {
  const { layout, cardSize, display, sortBy, now } = options;
  const gap = display.cellGap;
  const caption = captionHeight(display);
  const boxes: LayoutBox[] = [];
  const grouped = groupingOn(display, sortBy, layout);
  const groups: DateGroup<T>[] = grouped
    ? groupByDate(items, now)
    : [{ label: "", items: items.map((item, index) => ({ item, index })) }];
  let y = 0;
  const header = (group: DateGroup<T>, top: number, width: number) =>
    boxes.push({
      kind: "header",
      key: `h:${group.label}`,
      top,
      left: 0,
      width,
      height: HEADER_HEIGHT,
      label: group.label,
      count: group.items.length,
    });

  if (layout === "list") {
    const width = Math.max(MIN_WIDTH, options.width);
    boxes.push({ kind: "header", key: "h:list", top: 0, left: 0, width, height: HEADER_HEIGHT, label: "", count: items.length });
    items.forEach((item, index) => {
      const top = HEADER_HEIGHT + index * LIST_ROW_HEIGHT;
      boxes.push({ kind: "item", key: item.id, index, top, left: 0, width, mediaHeight: LIST_ROW_HEIGHT, height: LIST_ROW_HEIGHT });
    });
    y = HEADER_HEIGHT + items.length * LIST_ROW_HEIGHT;
  } else if (layout === "justified") {
    const W = Math.max(MIN_WIDTH, options.width);
    for (const group of groups) {
      if (grouped) {
        header(group, y, W);
        y += HEADER_HEIGHT;
      }
      const rows = justifiedRows(group.items.map(({ item }) => justifiedAspect(item)), W, cardSize, gap);
      let next = 0;
      for (const row of rows) {
        let left = 0;
        for (const width of row.widths) {
          const { item, index } = group.items[next++]!;
          const mediaHeight = Math.round(row.height);
          boxes.push({ kind: "item", key: item.id, index, top: y, left, width, mediaHeight, height: mediaHeight + caption });
          left += width + gap;
        }
        y += row.height + caption + gap;
      }
    }
  } else if (layout === "grid") {
    const W = options.width;
    const cell = Math.max(130, cardSize);
    const columns = Math.max(1, Math.floor((W + gap) / (cell + gap)));
    const colWidth = (W - gap * (columns - 1)) / columns;
    const rowBlock = Math.round(colWidth + caption + gap);
    for (const group of groups) {
      if (grouped) {
        header(group, y, W);
        y += HEADER_HEIGHT;
      }
      group.items.forEach(({ item, index }, i) => {
        const col = i % columns;
        if (col === 0 && i > 0) y += rowBlock;
        const mediaHeight = Math.round(colWidth);
        boxes.push({
          kind: "item",
          key: item.id,
          index,
          top: y,
          left: col * (colWidth + gap),
          width: colWidth,
          mediaHeight,
          height: mediaHeight + caption,
        });
      });
      if (group.items.length > 0) y += rowBlock;
    }
  } else {
    const W = Math.max(MIN_WIDTH, options.width);
    const columns = clamp(Math.floor((W + gap) / (Math.max(120, cardSize) + gap)), 2, 8);
    const colWidth = (W - gap * (columns - 1)) / columns;
    let bottom = 0;
    groups.forEach((group, g) => {
      let start = bottom;
      if (group.label !== "") {
        const top = g === 0 ? bottom : bottom + Math.max(8, gap);
        header(group, top, W);
        start = top + HEADER_HEIGHT + Math.min(8, gap);
      }
      const columnBottoms = new Array<number>(columns).fill(start);
      for (const { item, index } of group.items) {
        let col = 0;
        for (let c = 1; c < columns; c++) if (columnBottoms[c]! < columnBottoms[col]!) col = c;
        const mediaHeight = Math.max(64, Math.round(colWidth / waterfallAspect(item)));
        const height = mediaHeight + caption;
        boxes.push({
          kind: "item",
          key: item.id,
          index,
          top: columnBottoms[col]!,
          left: col * (colWidth + gap),
          width: colWidth,
          mediaHeight,
          height,
        });
        columnBottoms[col]! += height + gap;
      }
      bottom = Math.max(start, ...columnBottoms);
    });
    y = bottom;
  }
  return { boxes, totalHeight: Math.ceil(y), buckets: bucketize(boxes, y) };
}

/** The boxes that overlap the band from `top` to `bottom` widened by the overscan, in layout order. */
export function visibleBoxes(layout: GalleryLayout, top: number, bottom: number): LayoutBox[] {
  const from = Math.max(0, top - OVERSCAN_PX);
  const to = bottom + OVERSCAN_PX;
  const firstBucket = Math.max(0, Math.floor(from / BUCKET_PX));
  const lastBucket = Math.min(layout.buckets.length - 1, Math.floor(to / BUCKET_PX));
  const seen = new Set<number>();
  for (let b = firstBucket; b <= lastBucket; b++) {
    for (const i of layout.buckets[b]!) {
      const box = layout.boxes[i]!;
      if (box.top < to && box.top + box.height > from) seen.add(i);
    }
  }
  return [...seen].sort((a, b) => a - b).map((i) => layout.boxes[i]!);
}

export const NEXT_PAGE_MARGIN_PX = 850;

/** Whether the grid should ask for the next page at this scroll position. */
export function wantsNextPage(
  totalHeight: number,
  scrollTop: number,
  viewportHeight: number,
  hasMore: boolean,
  loading: boolean,
): boolean {
  return hasMore && !loading && totalHeight - (scrollTop + viewportHeight) < NEXT_PAGE_MARGIN_PX;
}
