import { useCallback, useMemo, useState, type Dispatch } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AssetListItem, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { useMenuActions } from "../events/useMenuActions.ts";
import type { LayoutState } from "../layout/useLayoutState.ts";
import { assetMediaKind, isMediaKind } from "../media/mediaKinds.ts";
import { buildPaletteEntries, type PluginQuickCommand } from "../palette/paletteEntries.ts";
import { QuickJump } from "../palette/QuickJump.tsx";
import { QuickSwitchPalette } from "../palette/QuickSwitchPalette.tsx";
import type { InterfacePreferences } from "../prefs/preferences.ts";
import type { PreferenceTab } from "../prefs/PreferencesModal.tsx";
import { resolveShortcutKey } from "../prefs/shortcuts.ts";
import { writeStoredText, STORAGE_KEYS } from "../prefs/storage.ts";
import { ShortcutHelpModal } from "../onboarding/ShortcutHelpModal.tsx";
import { isSpecialMode, type Scope } from "../workspace/scope.ts";
import { cycleScope, parentScope } from "../workspace/scopeCycling.ts";
import type { WorkspaceAction, WorkspaceState } from "../workspace/workspaceState.ts";
import { useMouseGestures, type GestureDirection } from "../keys/gestures.ts";
import { GestureTrailOverlay } from "../keys/GestureTrail.tsx";
import { type KeyMapOptions, type ShortcutKeys, type WasdMove } from "../keys/keyMap.ts";
import { useKeyMap } from "../keys/useKeyMap.ts";
import { tr } from "../i18n/language.ts";

/** What the key map, the gestures, the palette and the help sheet use of the root. */
export interface ShellOverlayRoot {
  enabled: boolean;
  overview: VaultOverviewState | null;
  theme: "dark" | "light";
  preferences: InterfacePreferences;
  updatePreferences(patch: Partial<InterfacePreferences>): void;
  layout: LayoutState;
  workspace: WorkspaceState;
  dispatch: Dispatch<WorkspaceAction>;
  items: readonly AssetListItem[];
  detailItem: AssetListItem | null;
  multiSelection: readonly string[];
  setMultiSelection(ids: string[]): void;
  setSelectedId(id: string | null): void;
  selectScope(scope: Scope): void;
  createTab(scope?: Scope): void;
  scrollTop(): number;
  showStatus(message: string, options?: { undoable?: boolean }): void;
  openQuickCapture(): void;
  importFiles(): void;
  /** Opens the ChatGPT export import dialog. */
  openChatGptImport(): void;
  /** The selection's edits and popovers; several selected assets make one batch edit. */
  selection: SelectionKeys;
  onUndo(): void;
  onRedo(): void;
  /** Opens the asset viewer on the selection, side by side on up to four assets, or on one asset. */
  openViewer?(mode: "view" | "annotate", compareIds?: string[], assetId?: string): void;
  openTriage(): void;
  openInsights(): void;
  openTagManager(): void;
  /** Opens the library switcher, or closes it when open. */
  toggleLibrarySwitcher(): void;
  /** Opens the library manager on a tab, or closes it when it is open on that tab. */
  openLibraryManager(tab: "switch" | "eagle"): void;
  /** Other overlays of the root that block workbench keys (the tour, dialogs). */
  otherBlockingOverlay: boolean;
  /** Opens the preferences (owned by the root's preferences host). */
  preferencesOpen: boolean;
  togglePreferences(tab?: PreferenceTab): void;
  closePreferences(): void;
  /** The plug-in centre and the quick commands plug-ins add. */
  openPluginCenter?(): void;
  pluginCommands?: readonly PluginQuickCommand[];
  /** The delivery dialog and the client review import dialog. */
  openBatchDelivery(): void;
  openClientReview(): void;
  /** The automation panel: on its presets (the palette), or on the tab last chosen (the menu). */
  openAutomationPresets(): void;
  openAutomation(): void;
  /** The export-to-folder dialog on the selection. */
  openQuickExport(): void;
  /** Pitch mode on the gallery's list. */
  openPitchMode(): void;
  /** The presentation kit. */
  openStudioShare(): void;
}

/** What the selection keys and their menu items do (the asset workbench provides them). */
export interface SelectionKeys {
  quickAssign(): void;
  quickTag(): void;
  rename(): void;
  toggleFavorite(): void;
  rate(digit: number): void;
  trash(): void;
}

const shortcutKeysOf = (prefs: InterfacePreferences): ShortcutKeys => ({
  quickJump: resolveShortcutKey(prefs, "quickJump"),
  pluginCenter: resolveShortcutKey(prefs, "pluginCenter"),
  quickAssign: resolveShortcutKey(prefs, "quickAssign"),
  quickTag: resolveShortcutKey(prefs, "quickTag"),
  favorite: resolveShortcutKey(prefs, "favorite"),
  annotate: resolveShortcutKey(prefs, "annotate"),
  triage: resolveShortcutKey(prefs, "triage"),
  pitchMode: resolveShortcutKey(prefs, "pitchMode"),
});

const text = (value: unknown) => (typeof value === "string" ? value : null);

/**
 * The keyboard and mouse map of the workbench with the overlays it opens: the quick-switch
 * palette, the quick jump, the shortcut sheet and the gesture trail.
 */
export function useShellOverlays(root: ShellOverlayRoot) {
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [quickJumpOpen, setQuickJumpOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const { workspace, dispatch, layout, preferences, showStatus } = root;
  const scope = workspace.live.scope;
  const overview = root.overview;

  const targets = useMemo(() => {
    if (root.multiSelection.length > 0) return [...root.multiSelection];
    if (root.detailItem) return [root.detailItem.id];
    return workspace.live.selectedId !== null ? [workspace.live.selectedId] : [];
  }, [root.multiSelection, root.detailItem, workspace.live.selectedId]);
  const currentItem =
    root.detailItem ?? root.items.find((item) => item.id === targets[0]) ?? null;

  const focusSearch = () => {
    const field = document.querySelector<HTMLInputElement>(".search-box input");
    field?.focus();
    field?.select();
  };
  const openQuickJumpHit = (id: string) => {
    root.setSelectedId(id);
    root.openViewer?.("view", undefined, id);
  };

  const moveScope = useCallback(
    (move: WasdMove, fromGesture: boolean) => {
      const cycle = (step: 1 | -1) => {
        const next = cycleScope(scope, step, overview, []);
        if (!next) return;
        if (next.scope !== scope) root.selectScope(next.scope);
        if (next.message) showStatus(next.message);
      };
      if (move === "next_scope") cycle(1);
      else if (move === "prev_scope") cycle(-1);
      else if (move === "parent_scope") root.selectScope(parentScope(scope));
      else if (move === "back_history") {
        if (workspace.live.scopeHistory.length === 0) return;
        dispatch({ type: "back" });
        showStatus(fromGesture ? tr("已返回上一次浏览作用域", "Back to the previous scope") : tr("已返回上一次浏览作用域 (S)", "Back to the previous scope (S)"));
      } else {
        const n = overview?.unassigned_assets ?? 0;
        if (n > 0 && scope.mode !== "unassigned") {
          root.selectScope({ mode: "unassigned" });
          showStatus(fromGesture ? tr(`已切至待整理（${n} 项）`, `Unsorted (${n} items)`) : tr(`已切至待整理收件箱（${n} 项）`, `Unsorted inbox (${n} items)`));
        } else {
          cycle(1);
        }
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [scope, overview, workspace.live.scopeHistory.length, dispatch, showStatus, root.selectScope],
  );

  const closeActiveTabOrToggleSidebar = () => {
    if (workspace.tabs.length > 1) dispatch({ type: "closeTab", id: workspace.activeTabId, scrollTop: root.scrollTop() });
    else layout.set("sidebarCollapsed", !layout.values.sidebarCollapsed);
  };

  const blocking = paletteOpen || helpOpen || root.preferencesOpen || root.otherBlockingOverlay;
  const options: KeyMapOptions = {
    hasBlockingModal: blocking,
    inSpecialView: isSpecialMode(scope.mode),
    hasSelection: targets.length > 0,
    selectedIsRasterImage:
      currentItem !== null &&
      assetMediaKind(text(currentItem.media_type), text(currentItem.mime_type), text(currentItem.file_name)) === "image",
    multiCount: root.multiSelection.length,
    inTrashScope: scope.mode === "trash",
    shortcutKeys: shortcutKeysOf(preferences),
    wasdNavEnabled: preferences.wasdNavEnabled,
    onEscape() {
      if (paletteOpen) setPaletteOpen(false);
      else if (quickJumpOpen) setQuickJumpOpen(false);
      else if (helpOpen) setHelpOpen(false);
      else if (root.preferencesOpen) root.closePreferences();
      // The viewer and the dialogs close on their own Escape; the selection under them stays.
      else if (root.otherBlockingOverlay) return;
      else if (root.multiSelection.length > 0) root.setMultiSelection([]);
    },
    onOpenPreferences: () => root.togglePreferences("general"),
    onOpenLibrarySwitcher: () => root.openLibraryManager("switch"),
    onOpenBatchDelivery: root.openBatchDelivery,
    onOpenQuickExport: root.openQuickExport,
    onOpenPitchMode: root.openPitchMode,
    onOpenTriage: root.openTriage,
    onOpenQuickAssign: root.selection.quickAssign,
    onOpenQuickTag: root.selection.quickTag,
    onTriggerRename: root.selection.rename,
    onOpenPluginCenter: root.openPluginCenter,
    onToggleQuickSwitch: () => setPaletteOpen((open) => !open),
    onOpenQuickCapture: root.openQuickCapture,
    onFocusSearch: focusSearch,
    onNewTab: () => root.createTab(),
    onCloseTab() {
      if (workspace.tabs.length > 1) dispatch({ type: "closeTab", id: workspace.activeTabId, scrollTop: root.scrollTop() });
    },
    onSwitchTabDelta: (delta) => dispatch({ type: "switchTabDelta", delta, scrollTop: root.scrollTop() }),
    onToggleSidebar: () => layout.set("sidebarCollapsed", !layout.values.sidebarCollapsed),
    onToggleInspector: () => layout.set("inspectorCollapsed", !layout.values.inspectorCollapsed),
    onOpenShortcuts: () => setHelpOpen((open) => !open),
    onSelectAll: () => root.setMultiSelection(root.items.map((item) => item.id)),
    onUndo: root.onUndo,
    onRedo: root.onRedo,
    onCopyImage() {
      if (!currentItem) return;
      // A list row carries no stored path; the asset's detail does.
      bridgeApi.getAssetDetail(currentItem.id).then(async (detail) => {
        const path = typeof detail.file_abs_path === "string" ? detail.file_abs_path : "";
        if (path === "") return;
        await bridgeApi.copyImageToClipboard(path);
        showStatus(tr("已复制到剪贴板", "Copied to the clipboard"));
      }).catch((failure: unknown) => showStatus(tr(`复制失败：${describeError(failure)}`, `Copy failed: ${describeError(failure)}`)));
    },
    onSaveLayoutProfile: layout.saveProfile,
    onRecallLayoutProfile: layout.recallProfile,
    onTrashSelected: root.selection.trash,
    onNavigate(direction, extend) {
      const ids = root.items.map((item) => item.id);
      if (ids.length === 0) return;
      const at = ids.indexOf(workspace.live.selectedId ?? "");
      const next = ids[at < 0 ? 0 : Math.min(ids.length - 1, Math.max(0, at + (direction === "next" ? 1 : -1)))]!;
      if (extend) {
        const base = root.multiSelection.length > 0 ? root.multiSelection : at >= 0 ? [ids[at]!] : [];
        root.setMultiSelection(base.includes(next) ? [...base] : [...base, next]);
      }
      root.setSelectedId(next);
    },
    onOpenQuickJump: () => setQuickJumpOpen((open) => !open),
    onOpenViewer(mode) {
      const several = root.multiSelection.length >= 2;
      if (mode === "view" && several) root.openViewer?.("view", root.multiSelection.slice(0, 4));
      else root.openViewer?.(mode, undefined, targets[0]);
    },
    onWasdScopeNav: (move) => moveScope(move, false),
    onToggleFavorite: root.selection.toggleFavorite,
    onRate: root.selection.rate,
  };
  useKeyMap(root.enabled, options);

  const history = workspace.live.scopeHistory.length;
  const unassigned = overview?.unassigned_assets ?? 0;
  const trail = useMouseGestures({
    enabled: root.enabled && preferences.mouseGesturesEnabled && !blocking,
    getLabel(direction: GestureDirection) {
      switch (direction) {
        case "R":
          return tr("下一个非空项目 / 作用域", "Next non-empty project / scope");
        case "L":
          return tr("上一个非空项目 / 作用域", "Previous non-empty project / scope");
        case "U":
          return scope.mode === "conversation_detail" ? tr("返回对话列表", "Back to the conversations") : tr("返回全部 AI 资产", "Back to all AI assets");
        case "D":
          return history > 0 ? tr("返回上一次浏览作用域", "Back to the previous scope") : tr("无上一级历史", "No earlier scope");
        case "UR":
          return unassigned > 0 ? tr("前往待整理收件箱", "To the unsorted inbox") : tr("下一个平级非空项目", "Next sibling non-empty project");
        case "DR":
          return workspace.tabs.length > 1 ? tr("关闭当前标签页", "Close the current tab") : tr("切换侧边栏显隐", "Show or hide the sidebar");
      }
    },
    onGesture(direction) {
      const moves: Record<Exclude<GestureDirection, "DR">, WasdMove> = {
        R: "next_scope",
        L: "prev_scope",
        U: "parent_scope",
        D: "back_history",
        UR: "next_unassigned",
      };
      if (direction === "DR") closeActiveTabOrToggleSidebar();
      else moveScope(moves[direction], true);
    },
  });

  const toggleWasdNav = useCallback(
    (enabled: boolean) => {
      root.updatePreferences({ wasdNavEnabled: enabled });
      writeStoredText(STORAGE_KEYS.wasdNav, enabled ? "1" : "0");
      showStatus(
        enabled ? tr("已开启 WASD / E 键盘切域导航（星标收藏改用 Shift+F）", "WASD / E move between scopes now (favourite moves to Shift+F)") : tr("已恢复翠隼经典键位（S 标星收藏）", "The classic keys are back (S favourites)"),
      );
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [root.updatePreferences, showStatus],
  );

  useMenuActions({
    "menu:view:quick_switch": () => setPaletteOpen(true),
    "menu:view:quick_jump": () => setQuickJumpOpen(true),
    "menu:help:shortcuts": () => setHelpOpen(true),
    "menu:view:focus_search": focusSearch,
    "menu:view:pitch": root.openPitchMode,
    "menu:file:export_computer": root.openQuickExport,
    "menu:file:batch_delivery": root.openBatchDelivery,
    "menu:file:studio_share": root.openStudioShare,
    "menu:file:import_chatgpt": root.openChatGptImport,
    "menu:library:open_manager": () => root.openLibraryManager("switch"),
    "menu:library:switch_vault": () => root.openLibraryManager("switch"),
    "menu:library:import_eagle": () => root.openLibraryManager("eagle"),
    "menu:library:automation": root.openAutomation,
  });

  const entries = useMemo(
    () =>
      buildPaletteEntries(overview ?? {}, root.theme, {
        setScope: root.selectScope,
        openSmartFolder: (folder) => dispatch({ type: "openSmartFolder", ...folder }),
        setMediaTypeFilter: (kind) =>
          dispatch({ type: "setFilters", patch: { mediaTypeFilter: kind === "all" || isMediaKind(kind) ? kind : "all" } }),
        toggleTheme: () => root.updatePreferences({ themeMode: root.theme === "dark" ? "light" : "dark" }),
        quickCapture: root.openQuickCapture,
        importFiles: root.importFiles,
        shortcutHelp: () => setHelpOpen(true),
        pluginCenter: root.openPluginCenter,
        pluginCommands: root.pluginCommands,
        triage: root.openTriage,
        insights: root.openInsights,
        openTagManager: root.openTagManager,
        librarySwitcher: root.toggleLibrarySwitcher,
        quickExport: root.openQuickExport,
        batchDelivery: root.openBatchDelivery,
        pitchMode: root.openPitchMode,
        clientReview: root.openClientReview,
        openAutomation: root.openAutomationPresets,
      }),
    // The palette is built when it opens; the root's callbacks of that render are the ones it runs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [paletteOpen, overview, root.theme, root.selectScope, root.updatePreferences, dispatch, root.pluginCommands, showStatus],
  );

  const overlays = (
    <>
      <GestureTrailOverlay trail={trail} />
      <QuickSwitchPalette open={paletteOpen} entries={entries} onClose={() => setPaletteOpen(false)} />
      <QuickJump
        open={quickJumpOpen}
        rows={root.items}
        onClose={() => setQuickJumpOpen(false)}
        onJumpToAsset={(id) => {
          root.setSelectedId(id);
          requestAnimationFrame(() =>
            document.querySelector(`[data-asset-id="${CSS.escape(id)}"]`)?.scrollIntoView?.({ block: "nearest" }),
          );
        }}
        onOpenAsset={openQuickJumpHit}
      />
      <ShortcutHelpModal
        open={helpOpen}
        wasdNavEnabled={preferences.wasdNavEnabled}
        onToggleWasdNav={toggleWasdNav}
        onClose={() => setHelpOpen(false)}
      />
    </>
  );

  return {
    overlays,
    openPalette: () => setPaletteOpen(true),
    openHelp: () => setHelpOpen(true),
    blocking: paletteOpen || helpOpen,
  };
}
