import { assetMediaKind, type MediaKind } from "../media/mediaKinds.ts";
import type { DisplayPrefs, ViewLayout } from "../layout/layoutValues.ts";
import { tr } from "../i18n/language.ts";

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

const EN_MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/** The date header an item falls under, seen from `now`. */
export function dateGroupLabel(createdAt: number, now: number): string {
  const date = new Date(createdAt > 0 ? createdAt : now);
  const daysBack = localDayNumber(new Date(now)) - localDayNumber(date);
  if (daysBack === 0) return tr("今天", "Today");
  if (daysBack === 1) return tr("昨天", "Yesterday");
  const month = EN_MONTHS[date.getMonth()]!;
  if (daysBack >= 2 && daysBack <= 14) return tr(`${date.getMonth() + 1} 月 ${date.getDate()} 日`, `${month} ${date.getDate()}`);
  return tr(`${date.getFullYear()} 年 ${date.getMonth() + 1} 月`, `${month} ${date.getFullYear()}`);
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
  /** The interface's language, which words the date headers. */
  language?: string;
}

interface JustifiedRow {
  height: number;
  widths: number[];
}

/** A full row of justified items: the height that makes their widths fill the row. */
function fullRow(ratios: readonly number[], sum: number, W: number, gap: number): JustifiedRow {
  const n = ratios.length;
  const height = Math.max(108, (W - gap * (n - 1)) / sum);
  const widths = ratios.slice(0, -1).map((r) => Math.max(64, Math.round(height * r)));
  const used = widths.reduce((a, b) => a + b, 0);
  widths.push(Math.max(64, W - gap * (n - 1) - used));
  return { height, widths };
}

/** The row a justified run ends with: the target height, lower only where it would overflow. */
function lastRow(ratios: readonly number[], sum: number, W: number, target: number, gap: number): JustifiedRow {
  const n = ratios.length;
  const height = sum * target + gap * (n - 1) > W ? (W - gap * (n - 1)) / sum : target;
  return { height, widths: ratios.map((r) => Math.max(64, Math.round(height * r))) };
}

/** Whether a justified row of these items is full: it is closed with them. */
function rowIsFull(n: number, sum: number, W: number, target: number, gap: number): boolean {
  return (W - gap * (n - 1)) / sum <= target || n * target > 1.65 * W;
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

type HeaderBox = Extract<LayoutBox, { kind: "header" }>;

/**
 * Lays items out one at a time, group after group, in the order a layout reads them. Every box
 * it has placed stays where it is whatever follows, except the open justified row (its height
 * depends on the items still to come) and the open group's count, so a longer list that begins
 * with the same items is laid out by adding only the new ones.
 */
class LayoutBuilder {
  private readonly boxes: LayoutBox[] = [];
  private readonly grouped: boolean;
  private readonly gap: number;
  private readonly caption: number;
  /** The width the boxes fill, and for grid and waterfall the columns. */
  private readonly W: number;
  private readonly columns: number;
  private readonly colWidth: number;
  private readonly rowBlock: number;
  /** The top of the next row (list, justified, grid) or the bottom of the groups closed (waterfall). */
  private y = 0;
  private groups = 0;
  private label: string | null = null;
  private readonly labels = new Set<string>();
  private header = -1;
  private inGroup = 0;
  private count = 0;
  // The open justified row.
  private row: Array<{ item: LayoutItem; index: number }> = [];
  private ratios: number[] = [];
  private sum = 0;
  // The open waterfall group.
  private start = 0;
  private columnBottoms: number[] = [];

  constructor(private readonly options: LayoutOptions) {
    const { layout, cardSize, display, sortBy } = options;
    this.gap = display.cellGap;
    this.caption = captionHeight(display);
    this.grouped = groupingOn(display, sortBy, layout);
    this.W = layout === "grid" ? options.width : Math.max(MIN_WIDTH, options.width);
    if (layout === "grid") {
      const cell = Math.max(130, cardSize);
      this.columns = Math.max(1, Math.floor((this.W + this.gap) / (cell + this.gap)));
    } else {
      this.columns = clamp(Math.floor((this.W + this.gap) / (Math.max(120, cardSize) + this.gap)), 2, 8);
    }
    this.colWidth = (this.W - this.gap * (this.columns - 1)) / this.columns;
    this.rowBlock = Math.round(this.colWidth + this.caption + this.gap);
    if (layout === "list") {
      this.boxes.push({ kind: "header", key: "h:list", top: 0, left: 0, width: this.W, height: HEADER_HEIGHT, label: "", count: 0 });
      this.header = 0;
      this.y = HEADER_HEIGHT;
    }
  }

  /** The label an item is grouped under. */
  labelOf(item: LayoutItem): string {
    return this.grouped ? dateGroupLabel(item.source_created_at ?? 0, this.options.now) : "";
  }

  /** Whether an item with this label would go to a group before the open one. */
  belongsEarlier(label: string): boolean {
    return label !== this.label && this.labels.has(label);
  }

  /** Closes the open group, if any, and opens one under `label`. */
  openGroup(label: string): void {
    if (this.options.layout === "list") return;
    this.closeGroup();
    this.label = label;
    this.labels.add(label);
    this.inGroup = 0;
    const { layout } = this.options;
    if (layout === "waterfall") {
      this.start = this.y;
      if (label !== "") {
        const top = this.groups === 0 ? this.y : this.y + Math.max(8, this.gap);
        this.pushHeader(label, top);
        this.start = top + HEADER_HEIGHT + Math.min(8, this.gap);
      }
      this.columnBottoms = new Array<number>(this.columns).fill(this.start);
    } else if (this.grouped) {
      this.pushHeader(label, this.y);
      this.y += HEADER_HEIGHT;
    }
    this.groups++;
  }

  /** Adds an item at the end of the open group, or of a new one when its label differs. */
  addUnder(label: string, item: LayoutItem, index: number): void {
    if (this.groups === 0 || label !== this.label) this.openGroup(label);
    this.add(item, index);
  }

  add(item: LayoutItem, index: number): void {
    const { layout } = this.options;
    const { caption, gap } = this;
    this.count++;
    const i = this.inGroup++;
    if (layout === "list") {
      const top = HEADER_HEIGHT + index * LIST_ROW_HEIGHT;
      this.boxes.push({ kind: "item", key: item.id, index, top, left: 0, width: this.W, mediaHeight: LIST_ROW_HEIGHT, height: LIST_ROW_HEIGHT });
      this.y = top + LIST_ROW_HEIGHT;
    } else if (layout === "justified") {
      const ratio = justifiedAspect(item);
      this.row.push({ item, index });
      this.ratios.push(ratio);
      this.sum += ratio;
      if (rowIsFull(this.row.length, this.sum, this.W, this.options.cardSize, gap)) {
        this.y = this.placeRow(this.boxes, fullRow(this.ratios, this.sum, this.W, gap));
        this.row = [];
        this.ratios = [];
        this.sum = 0;
      }
    } else if (layout === "grid") {
      const col = i % this.columns;
      if (col === 0 && i > 0) this.y += this.rowBlock;
      const mediaHeight = Math.round(this.colWidth);
      this.boxes.push({
        kind: "item",
        key: item.id,
        index,
        top: this.y,
        left: col * (this.colWidth + gap),
        width: this.colWidth,
        mediaHeight,
        height: mediaHeight + caption,
      });
    } else {
      const bottoms = this.columnBottoms;
      let col = 0;
      for (let c = 1; c < bottoms.length; c++) if (bottoms[c]! < bottoms[col]!) col = c;
      const mediaHeight = Math.max(64, Math.round(this.colWidth / waterfallAspect(item)));
      const height = mediaHeight + caption;
      this.boxes.push({ kind: "item", key: item.id, index, top: bottoms[col]!, left: col * (this.colWidth + gap), width: this.colWidth, mediaHeight, height });
      bottoms[col]! += height + gap;
    }
  }

  /** The layout of what has been added so far; the builder can go on adding after it. */
  layout(): GalleryLayout {
    const boxes = this.boxes.slice();
    const y = this.closeOpen(boxes);
    if (this.header >= 0) boxes[this.header] = this.counted(this.header);
    return { boxes, totalHeight: Math.ceil(y), buckets: bucketize(boxes, y) };
  }

  private pushHeader(label: string, top: number): void {
    this.header = this.boxes.length;
    this.boxes.push({ kind: "header", key: `h:${label}`, top, left: 0, width: this.W, height: HEADER_HEIGHT, label, count: 0 });
  }

  /** The open group's header with its count (a new box: earlier layouts keep theirs). */
  private counted(at: number): HeaderBox {
    const header = this.boxes[at] as HeaderBox;
    return { ...header, count: this.options.layout === "list" ? this.count : this.inGroup };
  }

  /** Lays the justified row out at the current top into `boxes`; returns the next row's top. */
  private placeRow(boxes: LayoutBox[], row: JustifiedRow): number {
    const mediaHeight = Math.round(row.height);
    let left = 0;
    row.widths.forEach((width, k) => {
      const { item, index } = this.row[k]!;
      boxes.push({ kind: "item", key: item.id, index, top: this.y, left, width, mediaHeight, height: mediaHeight + this.caption });
      left += width + this.gap;
    });
    return this.y + (row.height + this.caption + this.gap);
  }

  /** Places what the open group still holds open into `boxes`; returns where the layout ends. */
  private closeOpen(boxes: LayoutBox[]): number {
    const { layout } = this.options;
    if (layout === "justified" && this.row.length > 0)
      return this.placeRow(boxes, lastRow(this.ratios, this.sum, this.W, this.options.cardSize, this.gap));
    if (layout === "grid" && this.inGroup > 0) return this.y + this.rowBlock;
    if (layout === "waterfall" && this.groups > 0) return Math.max(this.start, ...this.columnBottoms);
    return this.y;
  }

  private closeGroup(): void {
    if (this.groups === 0) return;
    this.y = this.closeOpen(this.boxes);
    this.row = [];
    this.ratios = [];
    this.sum = 0;
    if (this.header >= 0) this.boxes[this.header] = this.counted(this.header);
    this.header = -1;
  }
}

function freshBuilder<T extends LayoutItem>(items: readonly T[], options: LayoutOptions): LayoutBuilder {
  const builder = new LayoutBuilder(options);
  const groups: DateGroup<T>[] = groupingOn(options.display, options.sortBy, options.layout)
    ? groupByDate(items, options.now)
    : [{ label: "", items: items.map((item, index) => ({ item, index })) }];
  for (const group of groups) {
    builder.openGroup(group.label);
    for (const { item, index } of group.items) builder.add(item, index);
  }
  return builder;
}

function sameLayoutOptions(a: LayoutOptions, b: LayoutOptions): boolean {
  return (
    a.layout === b.layout &&
    a.width === b.width &&
    a.cardSize === b.cardSize &&
    a.sortBy === b.sortBy &&
    a.now === b.now &&
    a.language === b.language &&
    a.display.cellGap === b.display.cellGap &&
    a.display.showTitle === b.display.showTitle &&
    a.display.showMeta === b.display.showMeta &&
    a.display.groupByDate === b.display.groupByDate
  );
}

/**
 * Lays a list out and remembers its last answer: a list that begins with the same items as the
 * last one (a page appended) is laid out by adding only its new items, with the same result as
 * laying it all out again.
 */
export function createGalleryLayouter(): <T extends LayoutItem>(items: readonly T[], options: LayoutOptions) => GalleryLayout {
  let last: { items: readonly LayoutItem[]; options: LayoutOptions; builder: LayoutBuilder; layout: GalleryLayout } | null = null;
  const continues = (items: readonly LayoutItem[], options: LayoutOptions) => {
    if (!last || items.length < last.items.length || !sameLayoutOptions(last.options, options)) return false;
    for (let k = 0; k < last.items.length; k++) if (items[k] !== last.items[k]) return false;
    return true;
  };
  return (items, options) => {
    if (last && continues(items, options)) {
      if (items.length === last.items.length) return last.layout;
      const { builder } = last;
      let extended = true;
      for (let index = last.items.length; index < items.length && extended; index++) {
        const item = items[index]!;
        const label = builder.labelOf(item);
        // An item of a date group further up changes every box after that group.
        if (builder.belongsEarlier(label)) extended = false;
        else {
          builder.addUnder(label, item, index);
        }
      }
      if (extended) {
        last = { items, options, builder, layout: builder.layout() };
        return last.layout;
      }
    }
    const builder = freshBuilder(items, options);
    last = { items, options, builder, layout: builder.layout() };
    return last.layout;
  };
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
