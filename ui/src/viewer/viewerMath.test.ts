import { describe, expect, it } from "vitest";
import { assetDetailOf, assetRow } from "../bridge/recordFixtures.ts";
import { canOverwrite, changed, dragRect, effectiveFormat, presetRatio, quickEditRequest, ratioRect, rotatedSize, WHOLE, type CropState } from "./cropMath.ts";
import { chooseStage, downloadName, normaliseAsset, timeLabel } from "./stageModel.ts";
import { compareColumns, compareCounterpart, fitZoom, keepsRegion, nextRating, viewerKey, zoomAbout } from "./viewerLogic.ts";

const state = (patch: Partial<CropState> = {}): CropState => ({ rect: WHOLE, rotate: 0, flipH: false, flipV: false, format: "original", quality: 90, strip: false, ...patch });

describe("crop geometry", () => {
  it("places the largest centred 1:1 rectangle and recomputes it after a quarter turn", () => {
    const size = { w: 4000, h: 3000 };
    expect(ratioRect(presetRatio("1:1", size)!, size)).toEqual({ x: 0.125, y: 0, w: 0.75, h: 1 });
    const turned = rotatedSize(4000, 3000, 90);
    expect(turned).toEqual({ w: 3000, h: 4000 });
    expect(ratioRect(presetRatio("1:1", turned)!, turned)).toEqual({ x: 0, y: 0.125, w: 1, h: 0.75 });
    expect(presetRatio("free", size)).toBeNull();
    expect(presetRatio("orig", turned)).toBeCloseTo(0.75);
  });

  it("decides which save buttons a change allows", () => {
    const cases: Array<[string, CropState, string, boolean, boolean]> = [
      ["nothing changed", state(), "a.jpg", false, false],
      ["webp from a JPEG", state({ format: "webp" }), "a.jpg", true, false],
      ["rotation keeps the format", state({ rotate: 90 }), "a.jpeg", true, true],
      ["a 0.9995 wide rectangle is no crop", state({ rect: { x: 0, y: 0, w: 0.9995, h: 1 } }), "a.png", false, false],
      ["a real crop", state({ rect: { x: 0.1, y: 0, w: 0.8, h: 1 } }), "a.png", true, true],
    ];
    for (const [name, s, file, anyChange, overwrite] of cases) {
      expect([name, changed(s, false, file), canOverwrite(s, false, file)]).toEqual([name, anyChange, overwrite]);
    }
  });

  it("treats a professional file as a PNG derivation that is never overwritten", () => {
    expect(effectiveFormat("original", true, "art.psd")).toBe("png");
    expect(changed(state({ format: "png" }), true, "art.psd")).toBe(true);
    expect(canOverwrite(state({ format: "png" }), true, "art.psd")).toBe(false);
  });

  it("sends the rectangle only when a crop is set", () => {
    expect(quickEditRequest("a1", "new_version", state()).crop_x).toBeNull();
    const req = quickEditRequest("a1", "overwrite", state({ rect: { x: 0.2, y: 0.1, w: 0.5, h: 0.6 }, format: "webp" }));
    expect(req).toMatchObject({ asset_id: "a1", mode: "overwrite", format: "webp", crop_x: 0.2, crop_y: 0.1, crop_w: 0.5, crop_h: 0.6 });
  });

  it("keeps the ratio and the image bounds while an edge or corner is dragged", () => {
    const size = { w: 1000, h: 1000 };
    const start = { x: 0.25, y: 0.25, w: 0.5, h: 0.5 };
    const top = dragRect(start, "n", 0, -0.1, size, 1);
    expect(top.w).toBeCloseTo(top.h);
    expect(top.x + top.w / 2).toBeCloseTo(0.5);
    const corner = dragRect(start, "se", 0.9, 0.2, size, 1);
    expect(corner.x + corner.w).toBeLessThanOrEqual(1);
    expect(corner.w).toBeCloseTo(corner.h);
    const moved = dragRect(start, "move", 0.9, -0.9, size, null);
    expect(moved).toEqual({ x: 0.5, y: 0, w: 0.5, h: 0.5 });
    const shrunk = dragRect(start, "e", -1, 0, size, null);
    expect(shrunk.w).toBeCloseTo(0.04);
  });
});

describe("viewer rules", () => {
  it("clears a rating pressed again and keeps others", () => {
    expect(nextRating(3, 3)).toBe(0);
    expect(nextRating(3, 5)).toBe(5);
    expect(viewerKey("3", false, "image")).toEqual({ type: "rate", value: 3 });
  });

  it("leaves arrows and A/D to the stage on video, audio and slides", () => {
    for (const kind of ["video", "audio", "presentation"] as const) {
      for (const key of ["ArrowLeft", "ArrowRight", "a", "d"]) expect(viewerKey(key, false, kind)).toBeNull();
    }
    expect(viewerKey("ArrowRight", false, "image")).toEqual({ type: "move", delta: 1 });
    expect(viewerKey("a", false, "image")).toEqual({ type: "move", delta: -1 });
    expect(viewerKey("ArrowLeft", false, "document")).toEqual({ type: "move", delta: -1 });
    expect(viewerKey(" ", false, "video")).toBeNull();
    expect(viewerKey("R", true, "image")).toEqual({ type: "rotate", delta: 270 });
  });

  it("discards regions under 2 % and lays three compared items in three columns", () => {
    expect(keepsRegion(0.015, 0.3)).toBe(false);
    expect(keepsRegion(0.02, 0.02)).toBe(true);
    expect([2, 3, 4].map(compareColumns)).toEqual([2, 3, 2]);
  });

  it("fits within the free area, never above 200 %, and zooms about the cursor", () => {
    expect(fitZoom({ width: 1088, height: 812 }, { width: 1000, height: 350 }, { annotate: false, immersive: false, lineage: false })).toBe(1);
    expect(fitZoom({ width: 2000, height: 2000 }, { width: 100, height: 100 }, { annotate: false, immersive: false, lineage: false })).toBe(2);
    const z = zoomAbout(1, { x: 0, y: 0 }, 2, { x: 100, y: 50 });
    expect(z).toEqual({ zoom: 2, pan: { x: -100, y: -50 } });
    expect(zoomAbout(1, { x: 0, y: 0 }, 99, null).zoom).toBe(32);
  });
});

describe("stage frame", () => {
  it("offers the next version number and picks the SQLite stage by name or type", () => {
    expect(normaliseAsset(assetDetailOf(assetRow({ id: "a", version_count: 1 }))).nextVersionNum).toBe(2);
    expect(normaliseAsset(assetDetailOf(assetRow({ id: "a", version_count: 4 }))).nextVersionNum).toBe(5);
    expect(normaliseAsset(assetRow({ id: "a", version_count: 0 })).nextVersionNum).toBe(2);
    expect(chooseStage("archive", "data.DB", "")).toBe("sqlite");
    expect(chooseStage("archive", "x.bin", "application/vnd.sqlite3")).toBe("sqlite");
    expect(chooseStage("archive", "data.zip", "application/zip")).toBe("archive");
  });

  it("builds safe download names and time labels", () => {
    expect(downloadName('a/b:c*  "d"\ne', "x")).toBe("a_b_c___d_e");
    expect(downloadName("a   b", "x")).toBe("a_b");
    expect(downloadName("  ", "deck")).toBe("deck");
    expect(downloadName("x".repeat(80), "d")).toHaveLength(60);
    expect([timeLabel(75.36), timeLabel(-1), timeLabel(Number.NaN), timeLabel(0.05)]).toEqual(["01:15.3", "00:00.0", "00:00.0", "00:00.0"]);
  });
});

describe("lineage compare", () => {
  it.each([
    [["v1", "v2", "v3"], "v3", "v2"],
    [["v1", "v2", "v3"], "v1", "v2"],
    [["v1"], "v1", null],
    [["v1", "v2"], "gone", "v1"],
  ])("sets %j at %s against %s", (ids, current, want) => {
    expect(compareCounterpart(ids, current)).toBe(want);
  });
});
