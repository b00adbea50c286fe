import { describe, expect, it } from "vitest";
import { normalizeDisplayPrefs } from "../layout/layoutValues.ts";
import {
  createGalleryLayouter,
  dateGroupLabel,
  justifiedAspect,
  visibleBoxes,
  waterfallAspect,
  wantsNextPage,
  type LayoutItem,
  type LayoutOptions,
} from "./galleryLayout.ts";

// A layout made afresh, by a layouter that has laid nothing out before.
const computeGalleryLayout = (items: readonly LayoutItem[], options: LayoutOptions) => createGalleryLayouter()(items, options);

const image = (id: string, width = 100, height = 100, at = 0): LayoutItem => ({
  id,
  media_type: "image",
  mime_type: "image/png",
  file_name: `${id}.png`,
  width,
  height,
  source_created_at: at,
});

describe("aspect ratios", () => {
  it("clamps panoramas per layout and falls back to the kind's ratio", () => {
    const pano = image("p", 1000, 100);
    expect(justifiedAspect(pano)).toBe(2.45);
    expect(waterfallAspect(pano)).toBe(3.2);
    const video = { id: "v", media_type: "video", mime_type: "video/mp4", file_name: "v.mp4" };
    expect(justifiedAspect(video)).toBeCloseTo(16 / 9);
    expect(waterfallAspect(video)).toBeCloseTo(16 / 9);
    expect(justifiedAspect(image("i", 0, 0))).toBe(1);
    expect(justifiedAspect({ id: "d", media_type: "document", file_name: "a.pdf" })).toBe(0.78);
  });
});

describe("justified rows", () => {
  const display = normalizeDisplayPrefs({ groupByDate: false, cellGap: 12 });
  const justified = (items: LayoutItem[], width: number) =>
    computeGalleryLayout(items, { layout: "justified", width, cardSize: 210, display, sortBy: "newest", now: 0 }).boxes;

  it("closes the row of five square images at height 190.4 and ends it flush", () => {
    const boxes = justified(["a", "b", "c", "d", "e", "f"].map((id) => image(id)), 1000);
    expect(boxes.slice(0, 5).map((box) => [box.top, box.width, box.height])).toEqual([
      [0, 190, 190],
      [0, 190, 190],
      [0, 190, 190],
      [0, 190, 190],
      [0, 952 - 760, 190],
    ]);
    // The next row starts under the row's exact height and the gap.
    expect(boxes[5]!.top).toBeCloseTo(190.4 + 12);
  });

  it("keeps an unfinished last row at the target height unless it would overflow", () => {
    expect(justified([image("a"), image("b")], 1000).map((box) => [box.width, box.height])).toEqual([
      [210, 210],
      [210, 210],
    ]);
    const [panorama] = justified([image("p", 2450, 1000), image("q", 2450, 1000)], 300);
    expect(panorama!.height).toBeGreaterThanOrEqual(108);
  });
});

describe("date groups and layouts", () => {
  const now = new Date(2026, 5, 20, 15).getTime();
  const day = (n: number) => new Date(2026, 5, 20 - n, 9).getTime();

  it("labels today, yesterday, recent days and older months", () => {
    expect(dateGroupLabel(day(0), now)).toBe("今天");
    expect(dateGroupLabel(0, now)).toBe("今天");
    expect(dateGroupLabel(day(1), now)).toBe("昨天");
    expect(dateGroupLabel(day(3), now)).toBe("6 月 17 日");
    expect(dateGroupLabel(day(21), now)).toBe("2026 年 5 月");
  });

  it("groups by date only for newest/oldest outside the list layout", () => {
    const items = [image("a", 100, 100, day(0)), image("b", 100, 100, day(21))];
    const opts = { width: 1000, cardSize: 210, display: normalizeDisplayPrefs({}), now };
    const headers = (layout: "justified" | "list" | "waterfall" | "grid", sortBy: string) =>
      computeGalleryLayout(items, { ...opts, layout, sortBy })
        .boxes.filter((box) => box.kind === "header" && box.label !== "")
        .map((box) => (box.kind === "header" ? box.label : ""));
    expect(headers("justified", "newest")).toEqual(["今天", "2026 年 5 月"]);
    expect(headers("grid", "oldest")).toEqual(["今天", "2026 年 5 月"]);
    expect(headers("waterfall", "rating")).toEqual([]);
    expect(headers("list", "newest")).toEqual([]);
  });

  it("fills the lowest waterfall column first and lists at 45 px a row", () => {
    const items = [image("tall", 100, 300), image("a"), image("b"), image("c")];
    const display = normalizeDisplayPrefs({ groupByDate: false });
    const waterfall = computeGalleryLayout(items, { layout: "waterfall", width: 700, cardSize: 220, display, sortBy: "newest", now });
    const tops = waterfall.boxes.map((box) => [box.key, box.left > 0, box.top]);
    // Three columns: "c" goes under "a" (left column is the tall one).
    expect(tops[3]).toEqual(["c", true, waterfall.boxes[1]!.top + waterfall.boxes[1]!.height + 12]);
    const list = computeGalleryLayout(items, { layout: "list", width: 700, cardSize: 220, display, sortBy: "newest", now });
    expect(list.totalHeight).toBe(34 + 4 * 45);
  });
});

describe("laying out a growing list", () => {
  const now = new Date(2026, 5, 20, 15).getTime();
  const hour = 3_600_000;
  // Mixed sizes and kinds over 40 days: rows close at varied lengths and groups change often.
  const items: LayoutItem[] = Array.from({ length: 900 }, (_, i) =>
    i % 7 === 3
      ? { id: `v${i}`, media_type: "video", mime_type: "video/mp4", file_name: `v${i}.mp4`, source_created_at: now - i * hour }
      : image(`i${i}`, 80 + ((i * 37) % 900), 60 + ((i * 53) % 700), now - i * hour),
  );
  const cases = [
    ["justified", {}],
    ["justified", { groupByDate: false, showTitle: true }],
    ["waterfall", {}],
    ["waterfall", { groupByDate: false }],
    ["grid", { showMeta: true }],
    ["list", {}],
  ] as const;

  it.each(cases)("adds page after page to the %s layout (%j) exactly as laying the whole list out", (layout, prefs) => {
    const options = { layout, width: 1180, cardSize: 200, display: normalizeDisplayPrefs(prefs), sortBy: "newest", now };
    const layoutOf = createGalleryLayouter();
    // Pages of uneven sizes, so that pages end inside rows and inside date groups.
    let shown: LayoutItem[] = [];
    const earlier: Array<[ReturnType<typeof layoutOf>, string]> = [];
    for (const size of [0, 1, 5, 113, 200, 2, 200, 379]) {
      shown = [...shown, ...items.slice(shown.length, shown.length + size)];
      const got = layoutOf(shown, options);
      expect(got).toEqual(computeGalleryLayout(shown, options));
      // Every item is counted under one header, the open group's too.
      const headers = got.boxes.flatMap((box) => (box.kind === "header" ? [box.count] : []));
      if (headers.length > 0) expect(headers.reduce((a, b) => a + b, 0)).toBe(shown.length);
      earlier.push([got, JSON.stringify(got)]);
    }
    expect(shown.length).toBe(900);
    // The same list again is the same answer; the layouts handed out before are unchanged.
    expect(layoutOf(shown, options)).toBe(layoutOf(shown, options));
    for (const [handedOut, json] of earlier) expect(JSON.stringify(handedOut)).toBe(json);
  });

  it("lays the list out again when a new item belongs further up, an item changed or the options did", () => {
    const options = { layout: "justified" as const, width: 1000, cardSize: 210, display: normalizeDisplayPrefs({}), sortBy: "newest", now };
    const layoutOf = createGalleryLayouter();
    const first = items.slice(0, 300);
    layoutOf(first, options);
    // No date: it falls under today's group, the first one.
    const undated = [...first, { ...image("undated"), source_created_at: 0 }];
    const got = layoutOf(undated, options);
    expect(got).toEqual(computeGalleryLayout(undated, options));
    expect(got.boxes.find((box) => box.kind === "header" && box.label === "今天")).toMatchObject({ count: 17 });

    const resized = undated.map((item, i) => (i === 1 ? { ...item, width: 3000, height: 100 } : item));
    expect(layoutOf(resized, options)).toEqual(computeGalleryLayout(resized, options));
    const narrower = { ...options, width: 640 };
    expect(layoutOf(resized, narrower)).toEqual(computeGalleryLayout(resized, narrower));
    expect(layoutOf(resized.slice(0, 50), narrower)).toEqual(computeGalleryLayout(resized.slice(0, 50), narrower));
  });
});

describe("rendering window", () => {
  it("renders only what lies within 680 px of the visible band", () => {
    const items = Array.from({ length: 2000 }, (_, i) => image(`i${i}`));
    const layout = computeGalleryLayout(items, {
      layout: "grid",
      width: 1000,
      cardSize: 210,
      display: normalizeDisplayPrefs({ groupByDate: false }),
      sortBy: "newest",
      now: 0,
    });
    const shown = visibleBoxes(layout, 50_000, 50_900);
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThan(100);
    for (const box of shown) {
      expect(box.top + box.height).toBeGreaterThan(50_000 - 680);
      expect(box.top).toBeLessThan(50_900 + 680);
    }
    expect(wantsNextPage(layout.totalHeight, layout.totalHeight - 1500, 900, true, false)).toBe(true);
    expect(wantsNextPage(layout.totalHeight, layout.totalHeight - 1500, 900, true, true)).toBe(false);
    expect(wantsNextPage(layout.totalHeight, 0, 900, true, false)).toBe(false);
  });
});
