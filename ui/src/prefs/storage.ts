/**
 * Local-storage keys of the interface. Shell keys start with "ft_" (with a
 * version suffix once a record has changed shape); later keys use the dotted
 * "brevonix.<name>.v1" form; the onboarding keys use a colon.
 */
export const STORAGE_KEYS = {
  appPrefs: "ft_app_prefs_v4",
  theme: "ft_theme",
  wasdNav: "ft_wasd_nav",
  viewerWheelMode: "ft_viewer_wheel_mode",
  viewerBackdrop: "ft_viewer_backdrop",
  sidebarWidth: "ft_sidebar_w",
  inspectorWidth: "ft_inspector_w",
  sidebarCollapsed: "ft_sidebar_collapsed",
  inspectorCollapsed: "ft_inspector_collapsed",
  viewLayout: "ft_view_layout",
  cardSize: "ft_card_size",
  displayPrefs: "ft_display_prefs",
  collapseLineage: "ft_collapse_lineage",
  layoutProfiles: "ft_layout_profiles_v4",
  clipboardWatch: "ft_clipboard_watch",
  studioWorkflowDone: "ft_studio_workflow_done",
  sidebarSections: "brevonix.sidebarSections.v1",
  pinnedLocalDirs: "brevonix.pinnedLocalDirs.v1",
  onboarded: "brevonix:onboarded",
  checklist: "brevonix:checklist",
  lastExportDir: "brevonix.lastExportDir.v1",
  lastTrailRoot: "brevonix.lastTrailRoot.v1",
  trailLayoutDir: "brevonix.trailLayoutDir.v1",
} as const;

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    // Access itself throws where storage is disabled.
    return null;
  }
}

/** The raw text under a key, or null when absent or unreadable. */
export function readStoredText(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a raw text; a full or disabled storage drops the write. */
export function writeStoredText(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Full or disabled storage: the interface keeps its in-memory value.
  }
}

/** The parsed JSON value under a key; the fallback when absent or unparsable. */
export function readStoredJson<T>(key: string, fallback: T): T {
  const text = readStoredText(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeStoredJson(key: string, value: unknown): void {
  writeStoredText(key, JSON.stringify(value));
}
