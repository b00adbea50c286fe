import { describe, expect, it } from "vitest";
import { normalizeDisplayPrefs } from "../layout/layoutValues.ts";
import {
  computeGalleryLayout,
  dateGroupLabel,
  justifiedAspect,
  justifiedRows,
  visibleBoxes,
  waterfallAspect,
  wantsNextPage,
  type LayoutItem,
} from "./galleryLayout.ts";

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
  it("closes the row of five square images at height 190.4 and ends it flush", () => {
    const [row] = justifiedRows([1, 1, 1, 1, 1], 1000, 210, 12);
    expect(row!.height).toBeCloseTo(190.4);
    expect(row!.widths).toEqual([190, 190, 190, 190, 952 - 760]);
  });

  it("keeps an unfinished last row at the target height unless it would overflow", () => {
    expect(justifiedRows([1, 1], 1000, 210, 12)).toEqual([{ height: 210, widths: [210, 210] }]);
    const [row] = justifiedRows([2.45, 2.45], 300, 210, 12);
    expect(row!.height).toBeGreaterThanOrEqual(108);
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
