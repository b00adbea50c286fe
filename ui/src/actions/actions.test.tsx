import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AssetListItem } from "../bridge/records.ts";
import { ActionMenu, menuPosition, submenuPosition } from "./ActionMenu.tsx";
import { assetMenuEntries, type AssetMenuHooks } from "./assetMenu.ts";
import { QuickTag } from "./QuickPopovers.tsx";
import { assignEntries } from "./quickLists.ts";
import { diagnosticFileName } from "../prefs/diagnosticExport.ts";
import { semanticFileName } from "./semanticName.ts";
import type { AssetActions } from "./useAssetActions.ts";
import { useAssetWorkbench, type WorkbenchRoot } from "./useAssetWorkbench.tsx";
import { assetRow, overviewState, projectRecord } from "../bridge/recordFixtures.ts";

const row = (id: string, extra: Partial<AssetListItem> = {}): AssetListItem =>
  assetRow({
    id,
    title: `作品 ${id}`,
    media_type: "image",
    mime_type: "image/png",
    file_name: `${id}.png`,
    tags: [],
    ...extra,
  });

function fakeActions() {
  return {
    updateOne: vi.fn(async () => true),
    batchUpdate: vi.fn(async () => true),
    refresh: vi.fn(async () => {}),
    targets: vi.fn(() => []),
  } as unknown as AssetActions & Record<"updateOne" | "batchUpdate", ReturnType<typeof vi.fn>>;
}

function hooks(actions: AssetActions): AssetMenuHooks {
  return {
    actions,
    showStatus: vi.fn(),
    selectAsset: vi.fn(),
    clearMultiSelection: vi.fn(),
    expandInspectorAndRename: vi.fn(),
    openQuickAssign: vi.fn(),
    openQuickTag: vi.fn(),
    addToRemixTray: vi.fn(),
  };
}

const ids = (entries: { id: string }[]) => entries.map((e) => e.id);

describe("asset context menu", () => {
  it("is the single menu for an asset outside the multi-selection, the batch menu for one inside", () => {
    const items = [row("a"), row("b"), row("c"), row("d")];
    const base = { items, scopeMode: "all", projects: [], detectedEditors: [] };
    const single = assetMenuEntries({ ...base, asset: items[0]!, multiSelection: ["b", "c", "d"] }, hooks(fakeActions()));
    expect(single.find((e) => e.id === "rating-strip")?.label).toBe("快速评分");
    expect(ids(single)).toContain("copy-submenu");
    const multi = assetMenuEntries({ ...base, asset: items[1]!, multiSelection: ["b", "c", "d"] }, hooks(fakeActions()));
    expect(multi.find((e) => e.id === "rating-strip")?.label).toBe("批量评星 (3)");
    expect(ids(multi)).not.toContain("copy-submenu");
    expect(multi.find((e) => e.id === "trash")?.label).toBe("批量移入回收站 (3)");
  });

  it("offers joining the two videos of a selection of two videos and an image", () => {
    const items = [row("v1", { media_type: "video", file_name: "v1.mp4" }), row("i"), row("v2", { media_type: "video", file_name: "v2.mp4" })];
    const entries = assetMenuEntries(
      { asset: items[0]!, multiSelection: ["v1", "i", "v2"], items, scopeMode: "all", projects: [], detectedEditors: [] },
      hooks(fakeActions()),
    );
    expect(entries.find((e) => e.id === "concat-videos")?.label).toBe("按顺序拼接为成片（2 段 · 保留血缘）");
  });

  it("sends rating 0 when the current star is clicked, and closes before it runs", () => {
    const actions = fakeActions();
    const onClose = vi.fn();
    const entries = assetMenuEntries(
      { asset: row("a", { rating: 4 }), multiSelection: [], items: [], scopeMode: "all", projects: [], detectedEditors: [] },
      hooks(actions),
    );
    render(<ActionMenu x={10} y={10} entries={entries} onClose={onClose} />);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "4 星" }));
    expect(onClose).toHaveBeenCalled();
    expect(actions.updateOne).toHaveBeenCalledWith("a", { rating: 0 });
    fireEvent.click(screen.getByRole("menuitemradio", { name: "2 星" }));
    expect(actions.updateOne).toHaveBeenLastCalledWith("a", { rating: 2 });
  });

  it("opens submenus from the keyboard and closes on Escape", () => {
    const onClose = vi.fn();
    const entries = assetMenuEntries(
      { asset: row("a"), multiSelection: [], items: [], scopeMode: "trash", projects: [projectRecord({ id: "p1", name: "海报", asset_count: 3 })], detectedEditors: [] },
      hooks(fakeActions()),
    );
    expect(ids(entries)).toContain("restore");
    render(<ActionMenu x={10} y={10} entries={entries} onClose={onClose} />);
    const assign = screen.getByRole("menuitem", { name: /归类到项目/ });
    fireEvent.keyDown(assign, { key: "ArrowRight" });
    expect(screen.getByRole("menu", { name: "归类到项目" })).toBeInTheDocument();
    const project = screen.getByRole("menuitemcheckbox", { name: /海报/ });
    expect(project).toHaveAttribute("aria-checked", "false");
    expect(project).toHaveFocus();
    fireEvent.keyDown(project, { key: "ArrowLeft" });
    expect(screen.queryByRole("menu", { name: "归类到项目" })).toBeNull();
    expect(assign).toHaveFocus();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });

  it("draws a hovered submenu outside its parent's scroll box, and a press inside it runs the entry", () => {
    const actions = fakeActions();
    const onClose = vi.fn();
    const entries = assetMenuEntries(
      { asset: row("a"), multiSelection: [], items: [], scopeMode: "all", projects: [projectRecord({ id: "p1", name: "海报", asset_count: 3 })], detectedEditors: [] },
      hooks(actions),
    );
    render(<ActionMenu x={10} y={10} entries={entries} onClose={onClose} />);
    fireEvent.mouseEnter(screen.getByRole("menuitem", { name: /归类到项目/ }));
    const submenu = screen.getByRole("menu", { name: "归类到项目" });
    expect(screen.getByRole("menu", { name: "作品操作" }).contains(submenu)).toBe(false);
    const project = screen.getByRole("menuitemcheckbox", { name: /海报/ });
    fireEvent.mouseDown(project);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(project);
    expect(onClose).toHaveBeenCalled();
    expect(actions.updateOne).toHaveBeenCalledWith("a", { project_id: "p1" });
  });

  it("keeps the menu and its submenu inside the window", () => {
    const view = { width: 800, height: 600 };
    expect(menuPosition(790, 590, 10, view)).toEqual({ left: 800 - 244 - 8, top: 600 - 344 - 8, height: 344 });
    expect(submenuPosition({ left: 300, right: 544, top: 100 }, 3, view)).toEqual({ left: 548, top: 96, height: 112 });
    expect(submenuPosition({ left: 548, right: 792, top: 590 }, 3, view).left).toBe(548 - 4 - 228);
  });
});

describe("quick assign and quick tag", () => {
  it("offers no new project when the query names one in another letter case", () => {
    const projects = [projectRecord({ id: "p", name: "poster", asset_count: 2 })];
    expect(assignEntries("Poster", projects, []).map((e) => e.group)).toEqual(["归入项目"]);
    expect(assignEntries("Post card", projects, []).map((e) => e.label)).toEqual(["新建项目「Post card」并立即归入"]);
    expect(assignEntries("", projects, []).map((e) => e.group)).toEqual(["归入项目", "清除归属", "清除归属"]);
  });

  it("shows 1/2 for a tag one of two targets carries, and Enter adds it to both", async () => {
    const actions = fakeActions();
    const overview = overviewState({
      tags: [
        { id: "tag_summer", name: "夏日", asset_count: 7 },
        { id: "tag_poster", name: "海报", asset_count: 3 },
      ],
    });
    render(<QuickTag targets={[row("a", { tags: ["夏日"] }), row("b")]} overview={overview} actions={actions} onClose={vi.fn()} />);
    const first = screen.getAllByRole("option")[0]!;
    expect(first).toHaveTextContent("#夏日");
    expect(first).toHaveTextContent("1/2");
    fireEvent.keyDown(screen.getByPlaceholderText("快速打标 (2 项)：搜索或输入新标签回车…"), { key: "Enter" });
    await waitFor(() => expect(screen.getAllByRole("option")[0]).toHaveTextContent(/#夏日7$/));
    expect(actions.batchUpdate).toHaveBeenCalledWith(["a", "b"], { add_tags: ["夏日"] }, "已为 2 项添加 #夏日");
  });
});

describe("assets selected beyond the loaded page", () => {
  it("offers the quick tag over a selection whose rows are not loaded, counting them as untagged", () => {
    const actions = fakeActions();
    const menuHooks = hooks(actions);
    const a = row("a", { tags: ["夏日"] });
    const entries = assetMenuEntries({ asset: a, multiSelection: ["a", "gone"], items: [a], scopeMode: "all", projects: [], detectedEditors: [] }, menuHooks);
    entries.find((entry) => entry.id === "tag")!.onClick!();
    const targets = (menuHooks.openQuickTag as ReturnType<typeof vi.fn>).mock.calls[0]![0] as AssetListItem[];
    expect(targets.map((target) => target.id)).toEqual(["a", "gone"]);
    render(<QuickTag targets={targets} overview={overviewState()} actions={actions} onClose={vi.fn()} />);
    expect(screen.getAllByRole("option")[0]).toHaveTextContent("1/2");
  });
});

describe("export names", () => {
  it.each([
    [{ id: "x", title: "a/b: c", width: 1024, height: 768, file_name: "f.PNG" }, "webp", "a_b_c_1024x768.webp"],
    [{ id: "x", title: "  **?? ", file_name: "f.PNG" }, null, "x.png"],
    [{ id: "x", title: "line one\nline two", file_name: "f.JPG" }, null, "line_one.jpg"],
    [{ id: "x", title: `${"字".repeat(31)} 尾巴`, file_name: "" }, null, `${"字".repeat(31)}.png`],
  ])("%j as %s is %s", (asset, format, name) => expect(semanticFileName(asset, format)).toBe(name));

  it("dates the diagnostic bundle in UTC", () => {
    expect(diagnosticFileName(new Date("2026-12-15T23:30:00-05:00"))).toBe("quon-diagnostic-2026-12-16.zip");
  });
});

function workbenchRoot(over: Partial<WorkbenchRoot> = {}) {
  const api = {
    batchUpdateAssets: vi.fn(async () => 3),
    updateAssetMeta: vi.fn(async () => ({})),
    exportDiagnosticBundle: vi.fn(async (dest: string) => ({ dest_path: dest, files_included: 5 })),
    revealInFinder: vi.fn(async () => null),
  };
  const root: WorkbenchRoot = {
    api: api as unknown as NativeApi,
    overview: overviewState({ vault_path: "/v/current", recent_vaults: ["/v/current", "/v/other", "/v/third"] }),
    items: [row("a", { is_favorite: true }), row("b", { is_favorite: true }), row("c")],
    detail: null,
    selectedId: null,
    multiSelection: ["a", "b", "c"],
    scopeMode: "all",
    inspectorWidth: 340,
    tabCount: 1,
    setMultiSelection: vi.fn(),
    setSelectedId: vi.fn(),
    storeOverview: vi.fn(),
    refreshOverview: vi.fn(async () => {}),
    refreshAssets: vi.fn(async () => {}),
    showStatus: vi.fn(),
    setLayoutFlag: vi.fn(),
    layoutFlags: { sidebarCollapsed: false, inspectorCollapsed: false, collapseLineage: true },
    changeLayout: vi.fn(),
    toggleTheme: vi.fn(),
    switchVault: vi.fn(),
    createTab: vi.fn(),
    closeActiveTab: vi.fn(),
    undo: vi.fn(),
    redo: vi.fn(),
    togglePin: vi.fn(),
    openExtensionGuide: vi.fn(),
    attachEditedFile: vi.fn(),
    openQuickCaptureWithParent: vi.fn(),
    gatewayConfig: null,
    cloudSnapshot: null,
    theme: "dark",
    searchColour: vi.fn(),
    openLineageCompare: vi.fn(),
    openCreditsCenter: vi.fn(),
    ...over,
  };
  return { root, api };
}

describe("menu bar actions", () => {
  afterEach(() => vi.useRealTimers());

  it("switches only to a recent vault that exists and is not the current one", () => {
    const { root } = workbenchRoot();
    const { result } = renderHook(() => useAssetWorkbench(root));
    for (const index of [0, 9, 1]) expect(result.current.menuPrefixed(`menu:vault:open:${index}`)).toBe(true);
    expect(root.switchVault).toHaveBeenCalledTimes(1);
    expect(root.switchVault).toHaveBeenCalledWith("/v/other");
    expect(result.current.menuPrefixed("menu:library:recent:none")).toBe(false);
  });

  it("makes all of three targets favourites when two of them are", async () => {
    const { root, api } = workbenchRoot();
    const { result } = renderHook(() => useAssetWorkbench(root));
    await act(async () => result.current.menuHandlers["menu:edit:favorite"]!());
    expect(api.batchUpdateAssets).toHaveBeenCalledWith({ asset_ids: ["a", "b", "c"], is_favorite: true });
    await waitFor(() => expect(root.showStatus).toHaveBeenCalledWith("已批量星标 3 项"));
  });

  it.each([
    ["every target has the digit: all are cleared", [4, 4, 4], 4, 0],
    ["one target lacks it: all get it", [4, 2, 4], 4, 4],
    ["zero clears", [3, 5, 1], 0, 0],
  ])("rates a multi-selection in one batch edit: %s", async (_name, ratings, digit, sent) => {
    const items = ratings.map((rating, i) => row(`r${i}`, { rating }));
    const { root, api } = workbenchRoot({ items, multiSelection: items.map((item) => String(item.id)) });
    const { result } = renderHook(() => useAssetWorkbench(root));
    await act(async () => result.current.keys.rate(digit));
    await waitFor(() => expect(root.showStatus).toHaveBeenCalled());
    expect(api.batchUpdateAssets).toHaveBeenCalledTimes(1);
    expect(api.batchUpdateAssets).toHaveBeenCalledWith({ asset_ids: ["r0", "r1", "r2"], rating: sent });
    expect(api.updateAssetMeta).not.toHaveBeenCalled();
  });

  it("clears the open asset's rating when its own digit is pressed again", async () => {
    const open = row("solo", { rating: 4 });
    const { root, api } = workbenchRoot({ items: [open], multiSelection: [], selectedId: "solo", detail: { item: open } as never });
    const { result } = renderHook(() => useAssetWorkbench(root));
    await act(async () => result.current.keys.rate(4));
    await waitFor(() => expect(root.showStatus).toHaveBeenCalledWith("已清除评分", { undoable: true }));
    expect(api.updateAssetMeta).toHaveBeenCalledWith({ asset_id: "solo", rating: 0 });
  });

  it("trashes and stars a multi-selection with one batch edit each", async () => {
    const { root, api } = workbenchRoot();
    const { result } = renderHook(() => useAssetWorkbench(root));
    await act(async () => result.current.keys.trash());
    await act(async () => result.current.keys.toggleFavorite());
    expect(api.batchUpdateAssets.mock.calls).toEqual([
      [{ asset_ids: ["a", "b", "c"], is_archived: true }],
      [{ asset_ids: ["a", "b", "c"], is_favorite: true }],
    ]);
    expect(api.updateAssetMeta).not.toHaveBeenCalled();
  });

  it("does not trash from the trash scope, and closes a tab only when another remains", async () => {
    const { root, api } = workbenchRoot({ scopeMode: "trash" });
    const { result } = renderHook(() => useAssetWorkbench(root));
    await act(async () => result.current.menuHandlers["menu:edit:trash"]!());
    result.current.menuHandlers["menu:file:close_tab"]!();
    expect(api.batchUpdateAssets).not.toHaveBeenCalled();
    expect(root.closeActiveTab).not.toHaveBeenCalled();
  });

  it("exports the diagnostic bundle under the proposed UTC-dated name and shows it", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-01T01:00:00+08:00"));
    const { root, api } = workbenchRoot();
    const { result } = renderHook(() => useAssetWorkbench(root));
    await act(async () => result.current.menuHandlers["menu:library:export_diag"]!());
    await waitFor(() => expect(api.revealInFinder).toHaveBeenCalledWith("quon-diagnostic-2026-02-28.zip"));
    expect(api.exportDiagnosticBundle).toHaveBeenCalledWith("quon-diagnostic-2026-02-28.zip");
    expect(root.showStatus).toHaveBeenCalledWith("已导出脱敏诊断包（5 份报告）：quon-diagnostic-2026-02-28.zip");
  });
});
