import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { keyCaps } from "../keys/keyLabels.ts";
import { buildPaletteEntries, filterPaletteEntries, type PaletteActions } from "./paletteEntries.ts";
import { collatorInitial, pinyinKey, quickJumpScore } from "./pinyin.ts";
import { QuickJump, quickJumpHits } from "./QuickJump.tsx";
import { QuickSwitchPalette } from "./QuickSwitchPalette.tsx";
import { assetRow, overviewState, projectRecord } from "../bridge/recordFixtures.ts";

const allActions = (): PaletteActions => ({
  setScope: vi.fn(),
  setMediaTypeFilter: vi.fn(),
  quickCapture: vi.fn(),
  importFiles: vi.fn(),
  triage: vi.fn(),
  quickExport: vi.fn(),
  batchDelivery: vi.fn(),
  clientReview: vi.fn(),
  pitchMode: vi.fn(),
  insights: vi.fn(),
  pluginCenter: vi.fn(),
  shortcutHelp: vi.fn(),
  toggleTheme: vi.fn(),
});

const fortyProjects = overviewState({
  total_assets: 5,
  projects: Array.from({ length: 40 }, (_, i) => projectRecord({ id: `p${i}`, name: `项目 ${i}`, asset_count: i })),
  media_type_counts: { video: 2 },
});

describe("palette entries and filter", () => {
  it("an empty query with 40 projects shows six views, 13 kinds, ten commands and seven projects", () => {
    const rows = filterPaletteEntries(buildPaletteEntries(fortyProjects, "dark", allActions()), "  ");
    expect(rows).toHaveLength(36);
    expect(rows.slice(0, 6).map((r) => r.id)).toEqual([
      "scope:all",
      "scope:conversations",
      "scope:templates",
      "scope:favorites",
      "scope:unassigned",
      "scope:trash",
    ]);
    expect(rows.filter((r) => r.group === "按形态筛选")).toHaveLength(13);
    expect(rows.slice(19, 29).map((r) => r.id.split(":")[0])).toEqual(Array(10).fill("cmd"));
    expect(rows.at(-1)!.id).toBe("proj:p6");
  });

  it("entries without an action are left out; unassigned has no hint at 0", () => {
    const rows = buildPaletteEntries({ unassigned_assets: 0 }, "light", { setScope: vi.fn() });
    expect(rows.some((r) => r.id.startsWith("cmd:") || r.id.startsWith("modality:"))).toBe(false);
    expect(rows.find((r) => r.id === "scope:unassigned")!.hint).toBeUndefined();
  });

  it.each([
    ["type:video", ["modality:video"]],
    ["视频 mp4", ["modality:video"]],
    ["39 项目", ["proj:p39"]],
    ["export 社媒", ["cmd:delivery"]],
    ["nothing-like-this", []],
  ])("query %j", (query, ids) => {
    expect(filterPaletteEntries(buildPaletteEntries(fortyProjects, "dark", allActions()), query).map((r) => r.id)).toEqual(ids);
  });

  it("a kind entry sets the scope to all and the media filter", () => {
    const actions = allActions();
    buildPaletteEntries({}, "dark", actions).find((r) => r.id === "modality:video")!.onSelect();
    expect(actions.setScope).toHaveBeenCalledWith({ mode: "all" });
    expect(actions.setMediaTypeFilter).toHaveBeenCalledWith("video");
  });
});

describe("the palette dialog", () => {
  it("arrows wrap, the highlight resets on typing, Enter closes then runs", () => {
    const onClose = vi.fn();
    const actions = allActions();
    const entries = buildPaletteEntries({}, "dark", actions);
    render(<QuickSwitchPalette open entries={entries} onClose={onClose} />);
    const field = screen.getByRole("combobox");
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: "export" } });
    const options = () => screen.getAllByRole("option");
    expect(options()).toHaveLength(2);
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(options()[1]).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(options()[0]).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.change(field, { target: { value: "expor" } });
    expect(options()[0]).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onClose).toHaveBeenCalledOnce();
    expect(actions.quickExport).toHaveBeenCalledOnce();
    expect(onClose.mock.invocationCallOrder[0]).toBeLessThan(vi.mocked(actions.quickExport!).mock.invocationCallOrder[0]!);
  });

  it("shows the empty text, ignores composing keys and closes on Escape", () => {
    const onClose = vi.fn();
    render(<QuickSwitchPalette open entries={buildPaletteEntries({}, "dark", allActions())} onClose={onClose} />);
    const field = screen.getByRole("combobox");
    fireEvent.change(field, { target: { value: "zzzz" } });
    expect(screen.getByText("没有匹配的项目、标签或命令")).toBeInTheDocument();
    fireEvent.keyDown(field, { key: "Escape", keyCode: 229 });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe("pinyin", () => {
  it("scores literal text above initials above full pinyin", () => {
    expect(quickJumpScore("山野之夜", "sy")).toBe(75);
    expect(quickJumpScore("sy 测试", "sy")).toBe(100);
    expect(quickJumpScore("easy going", "sy")).toBe(85);
    expect(quickJumpScore("海报设计", "bs")).toBe(65);
    expect(quickJumpScore("海报设计", "haibao")).toBe(55);
    expect(quickJumpScore("海报设计", "sheji")).toBe(45);
    expect(quickJumpScore("海报设计", "h j")).toBe(30);
    expect(quickJumpScore("海报设计", "   ")).toBe(0);
    expect(quickJumpScore("海报设计", "xyz")).toBe(0);
  });

  it("an ideograph outside the table adds only its initial to the full key; other signs are skipped", () => {
    const key = pinyinKey("龙-猫 3D!");
    expect(key.initials).toBe("lm3d");
    expect(key.full).toBe("lmao3d");
  });

  it("the collator initial is the last boundary at or before the character", () => {
    const order = "阿芭擦搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖昔压匝";
    // A stand-in collator that orders by position in the list, with "前" just before "芭".
    const rank = (c: string) => (c === "前" ? 0.5 : c === "〇" ? -1 : order.indexOf(c));
    const compare = (a: string, b: string) => rank(a) - rank(b);
    expect(collatorInitial("前", compare)).toBe("a");
    expect(collatorInitial("匝", compare)).toBe("z");
    expect(collatorInitial("〇", compare)).toBe("");
    // The platform's collator on the boundaries themselves.
    expect(Array.from(order).map((c) => collatorInitial(c)).join("")).toBe("abcdefghjklmnopqrstwxyz");
  });

  it("quick jump lists initials matches after literal matches and keeps list order on ties", () => {
    const rows = [
      assetRow({ id: "a", title: "山野之夜" }),
      assetRow({ id: "b", title: "Mossy path" }),
      assetRow({ id: "c", title: "sy first" }),
      assetRow({ id: "d", title: "山雨" }),
    ];
    expect(quickJumpHits(rows, "sy").map((r) => r.id)).toEqual(["c", "b", "a", "d"]);
  });
});

describe("quick jump bar", () => {
  it("follows the hits with the selection; ArrowUp on the first of three goes to the third; Enter opens", () => {
    vi.useFakeTimers();
    const rows = [
      assetRow({ id: "1", title: "山野 一" }),
      assetRow({ id: "2", title: "山野 二" }),
      assetRow({ id: "3", title: "山野 三" }),
    ];
    const jump = vi.fn();
    const openAsset = vi.fn();
    const onClose = vi.fn();
    render(<QuickJump open rows={rows} onClose={onClose} onJumpToAsset={jump} onOpenAsset={openAsset} />);
    act(() => void vi.advanceTimersByTime(20));
    const field = screen.getByRole("textbox");
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: "sy" } });
    expect(screen.getByText("1/3")).toBeInTheDocument();
    expect(jump).toHaveBeenLastCalledWith("1");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(screen.getByText("3/3")).toBeInTheDocument();
    expect(jump).toHaveBeenLastCalledWith("3");
    fireEvent.keyDown(field, { key: "Tab" });
    expect(jump).toHaveBeenLastCalledWith("1");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(openAsset).toHaveBeenCalledWith("1");
    expect(onClose).toHaveBeenCalled();
    fireEvent.change(field, { target: { value: "qqq" } });
    expect(screen.getByText("0 命中")).toBeInTheDocument();
    vi.useRealTimers();
  });
});

describe("key caps", () => {
  it.each([
    ["Ctrl+Shift+N", ["Ctrl", "Shift", "N"]],
    ["Alt+1–9", ["Alt", "1–9"]],
    ["Ctrl+,", ["Ctrl", ","]],
    ["Ctrl++", ["Ctrl", "+"]],
    ["Ctrl+\\", ["Ctrl", "\\"]],
    ["R / Shift+R", ["R", "/", "Shift", "R"]],
    ["⌘⇧N", ["Ctrl", "Shift", "N"]],
    ["⌥⌘1", ["Alt", "Ctrl", "1"]],
    ["?", ["?"]],
  ])("%s", (keys, caps) => {
    expect(keyCaps(keys)).toEqual(caps);
  });
});
