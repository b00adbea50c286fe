import { readStoredJson, STORAGE_KEYS, writeStoredJson } from "../prefs/storage.ts";

export const VIEW_LAYOUTS = ["justified", "waterfall", "grid", "list"] as const;
export type ViewLayout = (typeof VIEW_LAYOUTS)[number];

export const SIDEBAR_WIDTH = { initial: 236, min: 190, max: 340 } as const;
export const INSPECTOR_WIDTH = { initial: 348, min: 280, max: 480 } as const;
export const CARD_SIZE = { initial: 210, sliderMin: 130, sliderMax: 340, step: 10, wheelMax: 360 } as const;

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** Width of a panel while its handle is dragged: the sidebar grows to the right, the inspector to the left. */
export function dragWidth(panel: "sidebar" | "inspector", startWidth: number, travel: number): number {
  return panel === "sidebar"
    ? clamp(startWidth + travel, SIDEBAR_WIDTH.min, SIDEBAR_WIDTH.max)
    : clamp(startWidth - travel, INSPECTOR_WIDTH.min, INSPECTOR_WIDTH.max);
}

export interface DisplayPrefs {
  showTitle: boolean;
  showMeta: boolean;
  gridFit: "contain" | "cover";
  groupByDate: boolean;
  cellGap: number;
  cornerRadius: number;
  borderWidth: number;
  showModalityBar: boolean;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const finite = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

/** A stored display record read with the defaults for absent or unusable fields. */
export function normalizeDisplayPrefs(stored: unknown): DisplayPrefs {
  const s = isObject(stored) ? stored : {};
  return {
    showTitle: s.showTitle === true,
    showMeta: s.showMeta === true,
    gridFit: s.gridFit === "cover" ? "cover" : "contain",
    groupByDate: s.groupByDate !== false,
    cellGap: clamp(finite(s.cellGap, 12), 4, 24),
    cornerRadius: clamp(finite(s.cornerRadius, 10), 0, 20),
    borderWidth: clamp(Math.round(finite(s.borderWidth, 0)), 0, 2),
    showModalityBar: s.showModalityBar !== false,
  };
}

export interface LayoutValues {
  sidebarWidth: number;
  inspectorWidth: number;
  sidebarCollapsed: boolean;
  inspectorCollapsed: boolean;
  viewLayout: ViewLayout;
  cardSize: number;
  displayPrefs: DisplayPrefs;
  collapseLineage: boolean;
}

function storedNumber(key: string, fallback: number, min: number, max: number): number {
  return clamp(finite(readStoredJson<unknown>(key, fallback), fallback), min, max);
}

export function storedBool(key: string, fallback: boolean): boolean {
  const value = readStoredJson<unknown>(key, fallback);
  return typeof value === "boolean" ? value : fallback;
}

function isViewLayout(value: unknown): value is ViewLayout {
  return typeof value === "string" && (VIEW_LAYOUTS as readonly string[]).includes(value);
}

export function loadLayoutValues(): LayoutValues {
  const layout = readStoredJson<unknown>(STORAGE_KEYS.viewLayout, "justified");
  return {
    sidebarWidth: storedNumber(STORAGE_KEYS.sidebarWidth, SIDEBAR_WIDTH.initial, SIDEBAR_WIDTH.min, SIDEBAR_WIDTH.max),
    inspectorWidth: storedNumber(
      STORAGE_KEYS.inspectorWidth,
      INSPECTOR_WIDTH.initial,
      INSPECTOR_WIDTH.min,
      INSPECTOR_WIDTH.max,
    ),
    sidebarCollapsed: storedBool(STORAGE_KEYS.sidebarCollapsed, false),
    inspectorCollapsed: storedBool(STORAGE_KEYS.inspectorCollapsed, false),
    viewLayout: isViewLayout(layout) ? layout : "justified",
    cardSize: storedNumber(STORAGE_KEYS.cardSize, CARD_SIZE.initial, CARD_SIZE.sliderMin, CARD_SIZE.wheelMax),
    displayPrefs: normalizeDisplayPrefs(readStoredJson<unknown>(STORAGE_KEYS.displayPrefs, null)),
    collapseLineage: storedBool(STORAGE_KEYS.collapseLineage, true),
  };
}

const LAYOUT_KEYS: Record<keyof LayoutValues, string> = {
  sidebarWidth: STORAGE_KEYS.sidebarWidth,
  inspectorWidth: STORAGE_KEYS.inspectorWidth,
  sidebarCollapsed: STORAGE_KEYS.sidebarCollapsed,
  inspectorCollapsed: STORAGE_KEYS.inspectorCollapsed,
  viewLayout: STORAGE_KEYS.viewLayout,
  cardSize: STORAGE_KEYS.cardSize,
  displayPrefs: STORAGE_KEYS.displayPrefs,
  collapseLineage: STORAGE_KEYS.collapseLineage,
};

export function storeLayoutValue<K extends keyof LayoutValues>(key: K, value: LayoutValues[K]): void {
  writeStoredJson(LAYOUT_KEYS[key], value);
}

/** A saved arrangement of the workbench, recalled with Alt and its slot number. */
export interface LayoutProfile {
  slot: number;
  name: string;
  isCustom: boolean;
  viewLayout: ViewLayout;
  cardSize: number;
  sidebarCollapsed: boolean;
  inspectorCollapsed: boolean;
  collapseLineage: boolean;
  sortBy: string;
  displayPrefs: DisplayPrefs;
}

type BuiltinRow = [
  name: string,
  layout: ViewLayout,
  card: number,
  sidebarCollapsed: boolean,
  inspectorCollapsed: boolean,
  collapseLineage: boolean,
  sort: string,
  showTitle: boolean,
  showMeta: boolean,
  gridFit: "contain" | "cover",
  groupByDate: boolean,
  gap: number,
  radius: number,
  border: number,
];

const BUILTIN_ROWS: BuiltinRow[] = [
  ["等高画廊", "justified", 210, false, false, true, "newest", false, false, "contain", true, 12, 10, 0],
  ["平衡瀑布流", "waterfall", 220, false, false, true, "newest", false, false, "contain", true, 12, 10, 0],
  ["整齐方格", "grid", 190, false, false, true, "newest", true, false, "contain", true, 12, 10, 0],
  ["详情列表", "list", 200, false, false, true, "newest", true, true, "contain", false, 10, 8, 0],
  ["沉浸无边瀑布流", "waterfall", 260, true, true, true, "newest", false, false, "cover", false, 8, 12, 0],
  ["精审双栏", "justified", 180, false, false, false, "rating", true, true, "contain", false, 12, 10, 1],
];

export function builtinLayoutProfiles(): Record<number, LayoutProfile> {
  const out: Record<number, LayoutProfile> = {};
  BUILTIN_ROWS.forEach(([name, viewLayout, cardSize, sc, ic, cl, sortBy, st, sm, gridFit, gbd, gap, radius, border], i) => {
    out[i + 1] = {
      slot: i + 1,
      name,
      isCustom: false,
      viewLayout,
      cardSize,
      sidebarCollapsed: sc,
      inspectorCollapsed: ic,
      collapseLineage: cl,
      sortBy,
      displayPrefs: {
        showTitle: st,
        showMeta: sm,
        gridFit,
        groupByDate: gbd,
        cellGap: gap,
        cornerRadius: radius,
        borderWidth: border,
        showModalityBar: true,
      },
    };
  });
  return out;
}

/** A stored profile made usable: missing or odd fields take the built-in defaults. */
function normalizeProfile(slot: number, stored: Record<string, unknown>): LayoutProfile {
  return {
    slot,
    name: typeof stored.name === "string" ? stored.name : `自定义视图 ${slot}`,
    isCustom: stored.isCustom !== false,
    viewLayout: isViewLayout(stored.viewLayout) ? stored.viewLayout : "justified",
    cardSize: clamp(finite(stored.cardSize, CARD_SIZE.initial), CARD_SIZE.sliderMin, CARD_SIZE.wheelMax),
    sidebarCollapsed: stored.sidebarCollapsed === true,
    inspectorCollapsed: stored.inspectorCollapsed === true,
    collapseLineage: stored.collapseLineage !== false,
    sortBy: typeof stored.sortBy === "string" ? stored.sortBy : "newest",
    displayPrefs: normalizeDisplayPrefs(stored.displayPrefs),
  };
}

/** The built-ins, with every stored slot 1 to 9 that holds an object laid over them. */
export function loadLayoutProfiles(): Record<number, LayoutProfile> {
  const profiles = builtinLayoutProfiles();
  const stored = readStoredJson<unknown>(STORAGE_KEYS.layoutProfiles, null);
  if (!isObject(stored)) return profiles;
  for (const [key, value] of Object.entries(stored)) {
    if (!/^[1-9]$/.test(key) || !isObject(value)) continue;
    const slot = Number(key);
    profiles[slot] = normalizeProfile(slot, value);
  }
  return profiles;
}

export function storeLayoutProfiles(profiles: Record<number, LayoutProfile>): void {
  writeStoredJson(STORAGE_KEYS.layoutProfiles, profiles);
}

export interface SidebarSections {
  smartFolders: boolean;
  projects: boolean;
  categories: boolean;
  providers: boolean;
  tags: boolean;
}

export function loadSidebarSections(): SidebarSections {
  const stored = readStoredJson<unknown>(STORAGE_KEYS.sidebarSections, null);
  const s = isObject(stored) ? stored : {};
  return {
    smartFolders: s.smartFolders === true,
    projects: s.projects !== false,
    categories: s.categories === true,
    providers: s.providers === true,
    tags: s.tags === true,
  };
}

export function storeSidebarSections(sections: SidebarSections): void {
  writeStoredJson(STORAGE_KEYS.sidebarSections, sections);
}
