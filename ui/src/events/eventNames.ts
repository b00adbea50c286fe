/** Events the native core sends to the interface, by the names it emits them under. */
export const VAULT_EVENTS = {
  assetsUpdated: "vault://assets-updated",
  editorAutosaved: "vault://editor-autosaved",
  pairRequested: "vault://pair-requested",
  focusAsset: "vault://focus-asset",
  openModal: "vault://open-modal",
  extensionStatusChanged: "vault://extension-status-changed",
  discoveredUpdated: "vault://discovered-updated",
  mcpCallEvent: "vault://mcp-call-event",
  mediaTaskProgress: "vault://media-task-progress",
  /** A local import started with an importId: ImportProgressEvent (bridge/records.ts). */
  importProgress: "vault://import-progress",
  clipboardCandidate: "vault://clipboard-candidate",
  watchFolderIncoming: "vault://watch-folder-incoming",
  workbenchAssetReturned: "vault://workbench-asset-returned",
  pluginNotify: "vault://plugin-notify",
  pluginDevReloaded: "vault://plugin-dev-reloaded",
  pluginCliRequest: "vault://plugin-cli-request",
  presetTrialStep: "vault://preset-trial-step",
  /** Index work of the core: {step: "reading_sidecars" | "writing_index" | "making_thumbnails", done, total}. */
  indexProgress: "vault://index-progress",
} as const;

export const ACCOUNT_UPDATED_EVENT = "account://updated";
export const APP_UPDATE_PROGRESS_EVENT = "app://update-progress";
export const MENU_ACTION_EVENT = "menu://action";
/** The browser shell asks the page to open a plug-in's window: {label, url, title, width, height}. */
export const PLUGIN_OPEN_WINDOW_EVENT = "plugin://open-window";
export const CHATGPT_EXPORT_PROGRESS_EVENT = "chatgpt-export-progress";

/**
 * Files dragged onto the desktop window from other programs. Each carries the pointer's
 * `position` {x, y} in CSS pixels of the view; the drop also carries the files' `paths`.
 */
export const FILE_DRAG_EVENTS = {
  enter: "window://file-drag-enter",
  over: "window://file-drag-over",
  leave: "window://file-drag-leave",
  drop: "window://file-drop",
} as const;

/** The one dialog name the desktop focus request may open. */
export const CHATGPT_EXPORT_MODAL = "chatgpt_export";
