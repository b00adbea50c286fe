import { describe, expect, it } from "vitest";
import { overviewState, projectRecord } from "../bridge/recordFixtures.ts";
import { buildAssetFilter, DEFAULT_FILTERS, scopeTitle, smartFolderQuery, type Scope } from "./scope.ts";
import { initialWorkspace, workspaceReducer, type WorkspaceAction, type WorkspaceState } from "./workspaceState.ts";

const run = (state: WorkspaceState, ...actions: WorkspaceAction[]) => actions.reduce(workspaceReducer, state);
const project = (id: string): Scope => ({ mode: "project", value: id, label: id });

describe("scope history", () => {
  it("does not grow on an equal scope and keeps the last 32 scopes", () => {
    let state = run(initialWorkspace(), { type: "setScope", scope: project("p1") }, { type: "setScope", scope: project("p1") });
    expect(state.live.scopeHistory).toEqual([{ mode: "all" }]);
    for (let i = 0; i < 40; i++) state = workspaceReducer(state, { type: "setScope", scope: project(`n${i}`) });
    expect(state.live.scopeHistory).toHaveLength(32);
    expect(state.live.scopeHistory.at(-1)).toMatchObject({ value: "n38" });
    expect(state.live.scopeHistory[0]).toMatchObject({ value: "n7" });
    state = workspaceReducer(state, { type: "back" });
    expect(state.live.scope).toMatchObject({ value: "n38" });
    expect(state.live.scopeHistory).toHaveLength(31);
  });

  it("clears the search when leaving a smart folder and opens folders without history", () => {
    const opened = run(initialWorkspace(), { type: "setFilters", patch: { minRating: 4, mediaTypeFilter: "video" } }, {
      type: "openSmartFolder",
      id: "smf_1",
      name: "高分",
      query: "stars:4+",
    });
    expect(opened.live).toMatchObject({ search: "stars:4+", minRating: 0, mediaTypeFilter: "video", scopeHistory: [] });
    expect(opened.appliedSearch).toBe("stars:4+");
    const left = workspaceReducer(opened, { type: "setScope", scope: { mode: "favorites" } });
    expect(left.live.search).toBe("");
    expect(left.appliedSearch).toBe("");
  });
});

describe("workspace tabs", () => {
  const threeTabs = () => {
    const state = run(initialWorkspace(), { type: "createTab", scrollTop: 0 }, { type: "createTab", scrollTop: 0 });
    return run(state, { type: "selectTab", id: state.tabs[0]!.id, scrollTop: 0 });
  };

  it("closing the active first tab activates the former second; closing an inactive tab keeps the live state", () => {
    const state = threeTabs();
    const [first, second, third] = state.tabs.map((tab) => tab.id);
    const closed = workspaceReducer(state, { type: "closeTab", id: first!, scrollTop: 0 });
    expect(closed.activeTabId).toBe(second);
    const filtered = run(closed, { type: "setScope", scope: { mode: "trash" } }, { type: "closeTab", id: third!, scrollTop: 0 });
    expect(filtered.activeTabId).toBe(second);
    expect(filtered.live.scope).toEqual({ mode: "trash" });
    expect(filtered.tabs).toHaveLength(1);
    expect(workspaceReducer(filtered, { type: "closeTab", id: second!, scrollTop: 0 })).toBe(filtered);
  });

  it("a new tab starts clean while the old tab keeps its filters, selection and scroll offset", () => {
    const favourites = run(
      initialWorkspace(),
      { type: "setScope", scope: { mode: "favorites" } },
      { type: "setFilters", patch: { aspectFilter: "portrait" } },
      { type: "setSelectedId", id: "ast_1" },
      { type: "createTab", scrollTop: 420 },
    );
    expect(favourites.live).toMatchObject({ scope: { mode: "all" }, aspectFilter: "all", selectedId: null, scopeHistory: [] });
    const back = workspaceReducer(favourites, { type: "switchTabDelta", delta: -1, scrollTop: 0 });
    expect(back.live).toMatchObject({ scope: { mode: "favorites" }, aspectFilter: "portrait", selectedId: "ast_1" });
    expect(back.scrollRestore?.top).toBe(420);
  });

  it("a duplicate copies the source tab at that moment under a new id", () => {
    const state = run(initialWorkspace(), { type: "setScope", scope: project("p1") }, { type: "setSearchNow", text: "cat" });
    const dup = workspaceReducer(state, { type: "duplicateTab", id: state.activeTabId, scrollTop: 12 });
    expect(dup.tabs).toHaveLength(2);
    expect(dup.activeTabId).not.toBe(state.activeTabId);
    expect(dup.live).toMatchObject({ scope: project("p1"), search: "cat", scopeHistory: [{ mode: "all" }] });
    expect(dup.appliedSearch).toBe("cat");
  });

  it("makes tab ids from the time in base 36 and a counter", () => {
    const ids = run(initialWorkspace(), { type: "createTab", scrollTop: 0 }).tabs.map((tab) => tab.id);
    expect(ids[0]).toMatch(/^tab_[0-9a-z]+_\d+$/);
    expect(Number(ids[1]!.split("_")[2])).toBe(Number(ids[0]!.split("_")[2]) + 1);
  });
});

describe("list filter of a scope", () => {
  const filterOf = (scope: Scope, patch = {}) =>
    buildAssetFilter({ scope, appliedSearch: "", filters: { ...DEFAULT_FILTERS, ...patch }, collapseLineage: true }, 200, 0);

  it.each<[Scope, object]>([
    [{ mode: "all" }, {}],
    [{ mode: "unassigned" }, { project_id: "__unassigned__" }],
    [{ mode: "trash" }, { archived_only: true }],
    [{ mode: "favorites" }, { favorites_only: true }],
    [{ mode: "project", value: "prj_1" }, { project_id: "prj_1" }],
    [{ mode: "category", value: "cat_1" }, { category_id: "cat_1" }],
    [{ mode: "conversation_detail", value: "cnv" }, { conversation_id: "cnv" }],
    [{ mode: "tag", value: "海报" }, { tag: "海报" }],
    [{ mode: "provider", value: "sora" }, { provider: "sora" }],
    [{ mode: "smart_folder", value: "smf_1" }, {}],
  ])("%j", (scope, keys) => {
    expect(filterOf(scope)).toEqual({ sort_by: "newest", collapse_lineage: true, limit: 200, offset: 0, ...keys });
  });

  it("sends set filters and never sends a switched-off toggle", () => {
    const filter = filterOf({ mode: "all" }, { mediaTypeFilter: "video", colorHex: "#aabbcc", minRating: 4, hasPsdOnly: true });
    expect(filter).toMatchObject({ media_type: "video", color_hex: "#aabbcc", min_rating: 4, has_psd_only: true });
    expect(filter).not.toHaveProperty("untagged_only");
    expect(filter).not.toHaveProperty("aspect");
  });

  it("saves the filters as a smart-folder query in a fixed order", () => {
    expect(
      smartFolderQuery(" cat ", {
        ...DEFAULT_FILTERS,
        mediaTypeFilter: "image",
        aspectFilter: "portrait",
        colorFilter: "red",
        minRating: 4,
        hasAnnotationsOnly: true,
        untaggedOnly: true,
      }),
    ).toBe("cat type:image ratio:portrait color:red stars:4+ has:annotation untagged:yes");
  });

  it("titles scopes", () => {
    expect(scopeTitle({ mode: "provider", value: "midjourney" }, "all", null)).toBe("来源 · MIDJOURNEY");
    expect(scopeTitle({ mode: "favorites" }, "video", null)).toBe("星标收藏 · 动态视频");
    expect(scopeTitle({ mode: "project", value: "p" }, "all", overviewState({ projects: [projectRecord({ id: "p", name: "品牌" })] }))).toBe("品牌");
    expect(scopeTitle({ mode: "tag", value: "x" }, "all", null)).toBe("#x");
  });
});
