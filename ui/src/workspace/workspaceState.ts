import {
  ALL_SCOPE,
  DEFAULT_FILTERS,
  pushScopeHistory,
  resetFilters,
  type GalleryFilters,
  type Scope,
} from "./scope.ts";

/** What each workspace tab keeps of its own. */
export interface TabFields extends GalleryFilters {
  scope: Scope;
  scopeHistory: Scope[];
  search: string;
  selectedId: string | null;
  scrollTop: number;
}

export interface WorkspaceTab extends TabFields {
  id: string;
}

let tabCounter = 1;

/** "tab_", the time in base 36, "_" and a page-wide counter (first id made ends in 2). */
export function newTabId(now: number = Date.now()): string {
  tabCounter += 1;
  return `tab_${now.toString(36)}_${tabCounter}`;
}

export function createTab(partial: Partial<WorkspaceTab> = {}): WorkspaceTab {
  return {
    ...DEFAULT_FILTERS,
    scope: ALL_SCOPE,
    scopeHistory: [],
    search: "",
    selectedId: null,
    scrollTop: 0,
    ...partial,
    id: partial.id ?? newTabId(),
  };
}

function fieldsOf(tab: WorkspaceTab): TabFields {
  const { id: _id, ...fields } = tab;
  return fields;
}

/**
 * The workbench's navigation state. `live` is the active tab's working copy;
 * the tab records are brought up to date only when tabs change hands.
 */
export interface WorkspaceState {
  tabs: WorkspaceTab[];
  activeTabId: string;
  live: TabFields;
  /** The search text the list is built from (follows `live.search` after typing stops). */
  appliedSearch: string;
  /** The search box text of the special modes, handed to their views. */
  localFilter: string;
  /** A scroll offset the content area applies on the next frame; `seq` tells repeats apart. */
  scrollRestore: { top: number; seq: number } | null;
}

export function initialWorkspace(): WorkspaceState {
  const first = createTab();
  return {
    tabs: [first],
    activeTabId: first.id,
    live: fieldsOf(first),
    appliedSearch: "",
    localFilter: "",
    scrollRestore: null,
  };
}

export type WorkspaceAction =
  | { type: "setScope"; scope: Scope }
  | { type: "setScopeDirect"; scope: Scope; clearSearch?: boolean }
  | { type: "back" }
  | { type: "openSmartFolder"; id: string; name: string; query: string }
  | { type: "setSearch"; text: string }
  | { type: "applySearch" }
  | { type: "setSearchNow"; text: string }
  | { type: "setLocalFilter"; text: string }
  | { type: "setFilters"; patch: Partial<GalleryFilters> }
  | { type: "resetFilters" }
  | { type: "setSelectedId"; id: string | null }
  | { type: "colorSearch"; hex: string }
  | { type: "selectTab"; id: string; scrollTop: number }
  | { type: "createTab"; scope?: Scope; scrollTop: number }
  | { type: "duplicateTab"; id: string; scrollTop: number }
  | { type: "closeTab"; id: string; scrollTop: number }
  | { type: "closeOtherTabs"; id: string; scrollTop: number }
  | { type: "switchTabDelta"; delta: number; scrollTop: number };

function snapshot(state: WorkspaceState, scrollTop: number): WorkspaceTab[] {
  return state.tabs.map((tab) =>
    tab.id === state.activeTabId ? { ...tab, ...state.live, scrollTop, id: tab.id } : tab,
  );
}

function activate(state: WorkspaceState, tabs: WorkspaceTab[], target: WorkspaceTab): WorkspaceState {
  return {
    ...state,
    tabs,
    activeTabId: target.id,
    live: fieldsOf(target),
    // A restored tab lists at once with its own search; no typing delay applies.
    appliedSearch: target.search,
    localFilter: "",
    scrollRestore: { top: target.scrollTop, seq: (state.scrollRestore?.seq ?? 0) + 1 },
  };
}

function withLive(state: WorkspaceState, patch: Partial<TabFields>): WorkspaceState {
  return { ...state, live: { ...state.live, ...patch } };
}

export function workspaceReducer(state: WorkspaceState, action: WorkspaceAction): WorkspaceState {
  const { live } = state;
  switch (action.type) {
    case "setScope": {
      const leavingSmartFolder = live.scope.mode === "smart_folder" && action.scope.mode !== "smart_folder";
      const modeChanged = live.scope.mode !== action.scope.mode;
      const next = withLive(state, {
        scope: { ...action.scope },
        scopeHistory: pushScopeHistory(live.scopeHistory, live.scope, action.scope),
        search: leavingSmartFolder ? "" : live.search,
      });
      return {
        ...next,
        appliedSearch: leavingSmartFolder ? "" : state.appliedSearch,
        localFilter: modeChanged ? "" : state.localFilter,
      };
    }
    case "setScopeDirect": {
      const next = withLive(state, {
        scope: { ...action.scope },
        search: action.clearSearch ? "" : live.search,
      });
      return { ...next, appliedSearch: action.clearSearch ? "" : state.appliedSearch };
    }
    case "back": {
      if (live.scopeHistory.length === 0) return state;
      const history = live.scopeHistory.slice(0, -1);
      const previous = live.scopeHistory[live.scopeHistory.length - 1]!;
      return withLive(state, { scope: { ...previous }, scopeHistory: history });
    }
    case "openSmartFolder": {
      const filters = { ...resetFilters(live), mediaTypeFilter: live.mediaTypeFilter };
      return {
        ...withLive(state, {
          ...filters,
          scope: { mode: "smart_folder", value: action.id, label: action.name },
          search: action.query,
        }),
        appliedSearch: action.query,
      };
    }
    case "setSearch":
      return withLive(state, { search: action.text });
    case "applySearch":
      return state.appliedSearch === live.search ? state : { ...state, appliedSearch: live.search };
    case "setSearchNow":
      return { ...withLive(state, { search: action.text }), appliedSearch: action.text };
    case "setLocalFilter":
      return { ...state, localFilter: action.text };
    case "setFilters": {
      const patch = { ...action.patch };
      // A picked colour and a colour family exclude each other.
      if (patch.colorHex !== undefined && patch.colorHex !== "") patch.colorFilter = "all";
      if (patch.colorFilter !== undefined && patch.colorHex === undefined) patch.colorHex = "";
      return withLive(state, patch);
    }
    case "resetFilters":
      return { ...withLive(state, { ...resetFilters(live), search: "" }), appliedSearch: "" };
    case "setSelectedId":
      return live.selectedId === action.id ? state : withLive(state, { selectedId: action.id });
    case "colorSearch": {
      const toAll = live.scope.mode === "conversations" || live.scope.mode === "templates";
      return withLive(state, {
        scope: toAll ? ALL_SCOPE : live.scope,
        colorFilter: "all",
        colorHex: action.hex,
      });
    }
    case "selectTab": {
      if (action.id === state.activeTabId) return state;
      const tabs = snapshot(state, action.scrollTop);
      const target = tabs.find((tab) => tab.id === action.id);
      return target ? activate(state, tabs, target) : state;
    }
    case "createTab": {
      const tabs = snapshot(state, action.scrollTop);
      const tab = createTab({ scope: action.scope ? { ...action.scope } : ALL_SCOPE });
      return activate(state, [...tabs, tab], tab);
    }
    case "duplicateTab": {
      const tabs = snapshot(state, action.scrollTop);
      const source = tabs.find((tab) => tab.id === action.id);
      if (!source) return state;
      const copy = createTab({ ...source, scopeHistory: [...source.scopeHistory], id: undefined });
      return activate(state, [...tabs, copy], copy);
    }
    case "closeTab": {
      if (state.tabs.length <= 1) return state;
      const tabs = snapshot(state, action.scrollTop);
      const index = tabs.findIndex((tab) => tab.id === action.id);
      if (index < 0) return state;
      const remaining = tabs.filter((tab) => tab.id !== action.id);
      if (action.id !== state.activeTabId) return { ...state, tabs: remaining };
      return activate(state, remaining, remaining[Math.max(0, index - 1)]!);
    }
    case "closeOtherTabs": {
      const tabs = snapshot(state, action.scrollTop);
      const keep = tabs.find((tab) => tab.id === action.id);
      if (!keep) return state;
      if (action.id === state.activeTabId) return { ...state, tabs: [keep] };
      return activate(state, [keep], keep);
    }
    case "switchTabDelta": {
      const count = state.tabs.length;
      if (count <= 1) return state;
      const index = state.tabs.findIndex((tab) => tab.id === state.activeTabId);
      const target = state.tabs[(((index + action.delta) % count) + count) % count]!;
      return workspaceReducer(state, { type: "selectTab", id: target.id, scrollTop: action.scrollTop });
    }
  }
}
