import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { bridgeApi } from "./bridge/bridgeApi.ts";
import { openFileDialog } from "./bridge/dialogs.ts";
import type { AssetListItem, JsonObject, PromptTemplateRecord, VaultOverviewState } from "./bridge/records.ts";
import { runRecoveryAction } from "./errors/runRecoveryAction.ts";
import { describeError } from "./errors/structuredError.ts";
import { useMenuActions } from "./events/useMenuActions.ts";
import { useAssetWorkbench } from "./actions/useAssetWorkbench.tsx";
import { useAgentHub } from "./agent/useAgentHub.tsx";
import { InspectorPanel } from "./inspector/InspectorPanel.tsx";
import { useVaultEvents } from "./events/useVaultEvents.ts";
import { EmbeddedExtensionPanel, ExtensionOverlays } from "./extension/ExtensionHosts.tsx";
import { useExtensionPanel } from "./extension/useExtensionPanel.ts";
import { useCardActions } from "./gallery/useCardActions.ts";
import { Gallery } from "./gallery/Gallery.tsx";
import { GalleryEmpty } from "./gallery/GalleryEmpty.tsx";
import { ModalityBar } from "./gallery/GalleryControls.tsx";
import { DropOverlay, UploadProgress } from "./ingest/DropOverlay.tsx";
import { ChatGptExportHost, LocalBrowserPane, QuickCaptureHost } from "./ingest/IngestViews.tsx";
import { useIngestRoot, useWatchNotice } from "./ingest/useIngestViews.ts";
import { INSPECTOR_WIDTH, SIDEBAR_WIDTH } from "./layout/layoutValues.ts";
import { useLayoutState } from "./layout/useLayoutState.ts";
import { busyWhile } from "./notices/busyWork.ts";
import { useClipboardCandidate, useMediaTasks } from "./notices/useBackgroundNotices.ts";
import { IndexLoadingScreen, useIndexProgress } from "./notices/IndexProgress.tsx";
import { redoLastStep, undoLastStep } from "./notices/undoRedo.ts";
import { useNotices } from "./notices/useNotices.ts";
import { useAutomationPanel } from "./automation/index.ts";
import { useDeliveryViews } from "./delivery/index.ts";
import { CatalogueDialogs, useCatalogueDialogs } from "./catalogue/CatalogueDialogs.tsx";
import { useOrganiseViews } from "./organise/index.ts";
import { usePluginWindowRequests } from "./plugins/pluginWindows.ts";
import { usePluginRoot } from "./plugins/usePluginRoot.tsx";
import { usePreferenceEffects } from "./prefs/usePreferenceEffects.ts";
import { usePreferences } from "./prefs/usePreferences.ts";
import { ChipBar, SearchBox, type TagInfo } from "./search/SearchBox.tsx";
import { AppNotices, JobCards } from "./shell/AppNotices.tsx";
import { FontWarmup } from "./shell/FontWarmup.tsx";
import { FooterBar, hiddenVersionCount, updateButton } from "./shell/FooterBar.tsx";
import { useShellOverlays } from "./shell/useShellOverlays.tsx";
import { useAssetViewer } from "./viewer/useAssetViewer.tsx";
import { useOnboardingRoot } from "./onboarding/useOnboardingRoot.tsx";
import { useClipboardWatch, usePreferencesHost } from "./prefs/usePreferencesHost.tsx";
import { useLocalFolders } from "./shell/localFolders.ts";
import { LocalZone } from "./shell/LocalZone.tsx";
import { ResizeHandle } from "./shell/ResizeHandle.tsx";
import { SampleBanner } from "./shell/SampleBanner.tsx";
import { Sidebar } from "./shell/Sidebar.tsx";
import { useLibraryMenu } from "./shell/SidebarHeader.tsx";
import { SpecialViewHost } from "./shell/SpecialViewHost.tsx";
import { TabBar } from "./shell/TabBar.tsx";
import { TitleBar, titleBarBack } from "./shell/TitleBar.tsx";
import { dropStartupPage, takeStartupOverview, type StartupScreen } from "./workspace/startupReads.ts";
import { useAppUpdate } from "./shell/useAppUpdate.ts";
import { useCatalogueEdits } from "./shell/useCatalogueEdits.ts";
import { useStartupServices } from "./shell/useStartupServices.ts";
import { useVaultSwitching } from "./shell/useVaultSwitching.ts";
import { useWindowChrome } from "./shell/useWindowChrome.ts";
import { VaultChoiceScreen } from "./shell/VaultChoiceScreen.tsx";
import LibraryManagerModal from "./ingest/LibraryManagerModal.tsx";
import { AccountAuthCard, CreditsCenterModal } from "./cloud/index.ts";
import type { LibraryManagerTab } from "./ingest/libraryManager.ts";
import "./shell/shell.css";
import { toggledThemeMode } from "./theme/theme.ts";
import { useResolvedTheme } from "./theme/useResolvedTheme.ts";
import {
  anyFilterActive,
  isSpecialMode,
  proposedSmartFolderName,
  scopeTitle,
  searchPlaceholder,
  smartFolderQuery,
  type GalleryFilters,
  type Scope,
} from "./workspace/scope.ts";
import { firstListedId, useAssetList } from "./workspace/useAssetList.ts";
import { initialWorkspace, workspaceReducer } from "./workspace/workspaceState.ts";
import { tr } from "./i18n/language.ts";

/** Delay between the last keystroke in the search box and the list it asks for. */
export const SEARCH_DEBOUNCE_MS = 140;
const WIDE_WINDOW_PX = 1360;

const num = (value: unknown) => (typeof value === "number" ? value : 0);

export interface AppProps {
  /**
   * The reads sent before the interface loaded, when their answers were already here as it
   * mounted: the first render is then the workbench, with its cards when the page came too.
   */
  startup?: StartupScreen | null;
}

/**
 * The root of the interface: it owns all interface state and hands
 * data and callbacks to the views. No routes: the active tab's scope decides
 * what the workbench shows.
 */
export default function App({ startup = null }: AppProps = {}) {
  const noticeState = useNotices();
  const { statusText, showStatus, dismissError, dismissUndo } = noticeState;
  const reportRevealFailure = (failure: unknown) =>
    showStatus(tr(`在文件管理器中显示失败：${describeError(failure)}`, `Showing it in the file manager failed: ${describeError(failure)}`));
  const [overview, setOverview] = useState<VaultOverviewState | null>(startup?.overview ?? null);
  // The list's hand-over of the page read at start, set once the list exists below.
  const adoptStartupPage = useRef<() => void>(() => {});
  const { preferences, updatePreferences, adoptNativeCopy } = usePreferences({ api: bridgeApi, setOverview, showStatus });
  usePreferenceEffects(preferences);
  usePluginWindowRequests();
  const theme = useResolvedTheme(preferences.themeMode);
  const language = preferences.language;
  const indexProgress = useIndexProgress();
  const chipLang = language === "en" ? "en" : "zh";

  const [workspace, dispatch] = useReducer(workspaceReducer, undefined, () => {
    const first = startup?.page ? firstListedId(startup.page) : null;
    return first === null ? initialWorkspace() : workspaceReducer(initialWorkspace(), { type: "setSelectedId", id: first });
  });
  const live = workspace.live;
  const scope = live.scope;
  const special = isSpecialMode(scope.mode);
  const setSortBy = useCallback((sortBy: string) => dispatch({ type: "setFilters", patch: { sortBy } }), []);
  const layout = useLayoutState({ showStatus, sortBy: live.sortBy, setSortBy });
  const lv = layout.values;
  const [zone, setZone] = useState<"vault" | "local">("vault");
  const { windowWidth, windowPinned, togglePin } = useWindowChrome(showStatus);
  const contentRef = useRef<HTMLElement>(null);
  const vaultConfigured = overview?.vault_configured === true;

  const refreshOverview = useCallback(async () => {
    try {
      // The first refresh takes over the overview read sent as the page started, if any.
      const early = takeStartupOverview();
      const next = await (early ?? bridgeApi.getOverview());
      // The first page read sent alongside is of use only to a vault that is open now. When it
      // has already come, the workbench is drawn with its cards in one go; when not, the frame is
      // drawn at once and the cards follow (nothing waits for them).
      if (early && next.vault_configured !== true) dropStartupPage();
      else if (early) adoptStartupPage.current();
      setOverview(next);
      adoptNativeCopy(next);
      return next;
    } catch (failure) {
      dropStartupPage();
      showStatus(tr(`读取素材库概览失败：${describeError(failure)}`, `Reading the library overview failed: ${describeError(failure)}`));
      throw failure;
    }
  }, [adoptNativeCopy, showStatus]);

  useEffect(() => {
    if (startup) adoptNativeCopy(startup.overview);
    else refreshOverview().catch(() => {});
  }, [adoptNativeCopy, refreshOverview, startup]);
  const mediaTasks = useMediaTasks();
  const clipboard = useClipboardCandidate();
  const watch = useWatchNotice(bridgeApi);
  const { installing, installUpdate } = useAppUpdate(showStatus);
  const assets = useAssetList({
    api: bridgeApi,
    vaultConfigured,
    workspace,
    dispatch,
    collapseLineage: lv.collapseLineage,
    overview,
    contentRef,
    initialPage: startup?.page ?? null,
  });
  const { list, refreshAssets } = assets;
  adoptStartupPage.current = assets.adoptStartupPage;
  // The service reads wait for the first page, which is what the window shows first.
  const services = useStartupServices(bridgeApi, vaultConfigured && assets.firstPageSettled, refreshOverview, {
    onWatchFolderIncoming: watch.setNotice,
    onMediaTaskProgress: mediaTasks.onProgress,
    onClipboardCandidate: clipboard.onCandidate,
    onAccountSignedIn: showStatus,
  });

  const localFolders = useLocalFolders(bridgeApi);
  const changeZone = (next: "vault" | "local") => {
    setZone(next);
    if (next === "local") void localFolders.navigate();
  };
  const addPinnedFolder = async () => {
    const chosen = await openFileDialog({ directory: true, title: tr("选择要固定浏览的本地文件夹", "Choose a Local Folder to Pin") });
    const path = (Array.isArray(chosen) ? chosen[0] : chosen)?.trim();
    if (!path) return;
    localFolders.addPinned(path);
    setZone("local");
    void localFolders.navigate(path);
  };

  const setSelectedId = useCallback((id: string | null) => dispatch({ type: "setSelectedId", id }), []);
  const [showChatGptExport, setShowChatGptExport] = useState(false);
  const [creditsOpen, setCreditsOpen] = useState(false);
  const openCreditsCenter = useCallback(() => setCreditsOpen(true), []);

  useVaultEvents({ refreshOverview, refreshAssets, setSelectedId, setShowChatGptExport, showStatus });

  // Asked by the menu; kept until the sidebar has opened the form (it may be drawn only later).
  const [smartFolderFormAsked, setSmartFolderFormAsked] = useState(false);
  const [templateDraft, setTemplateDraft] = useState<PromptTemplateRecord | null>(null);
  const takeTemplateDraft = useCallback(() => setTemplateDraft(null), []);
  const smartFolderFormOpened = useCallback(() => setSmartFolderFormAsked(false), []);
  const ingest = useIngestRoot({
    api: bridgeApi,
    vaultConfigured,
    scope,
    detail: (assets.detail?.item ?? null) as JsonObject | null,
    root: { refreshOverview, refreshAssets, showStatus },
    resetMediaFilter: () => dispatch({ type: "setFilters", patch: { mediaTypeFilter: "all" } }),
    folders: localFolders,
    services,
  });
  const { quickCapture, importer, localActions, importTargets, openQuickCapture, importFiles } = ingest;

  const catalogue = useCatalogueDialogs();
  const openTriage = () => catalogue.open({ kind: "triage", assets: [...list.items] });
  const openInsights = () => catalogue.open({ kind: "insights", assets: [...list.items] });
  const { libraryMenu, setLibraryMenu, toggleLibrarySwitcher } = useLibraryMenu(() => layout.set("sidebarCollapsed", false));
  // The list follows the search box after typing stops.
  useEffect(() => {
    if (live.search === workspace.appliedSearch) return;
    const timer = setTimeout(() => dispatch({ type: "applySearch" }), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [live.search, workspace.appliedSearch]);

  // A restored tab's scroll offset is applied once its content has drawn.
  useEffect(() => {
    const restore = workspace.scrollRestore;
    if (!restore) return;
    const frame = requestAnimationFrame(() => contentRef.current?.scrollTo?.({ top: restore.top }));
    return () => cancelAnimationFrame(frame);
  }, [workspace.scrollRestore]);

  const scrollTop = () => contentRef.current?.scrollTop ?? 0;

  // ---- Scopes and tabs ----------------------------------------------------

  const setScope = useCallback((next: Scope) => dispatch({ type: "setScope", scope: next }), []);
  const selectScope = useCallback(
    (next: Scope) => {
      setZone("vault");
      setScope(next);
    },
    [setScope],
  );
  const createTab = (next?: Scope) => {
    dispatch({ type: "createTab", scope: next, scrollTop: scrollTop() });
    showStatus(next?.label ? tr(`已在新标签页打开「${next.label}」`, `Opened “${next.label}” in a new tab`) : tr("已新建工作区标签页 (Ctrl+T)", "New workspace tab (Ctrl+T)"));
  };
  const setFilters = (patch: Partial<GalleryFilters>) => dispatch({ type: "setFilters", patch });

  // ---- Vault changes -------------------------------------------------------

  const storeOverview = useCallback(
    (next: VaultOverviewState) => {
      setOverview(next);
      adoptNativeCopy(next);
    },
    [adoptNativeCopy],
  );
  const extension = useExtensionPanel({
    api: bridgeApi,
    hub: services,
    overview: overview ?? {},
    storeOverview,
    refreshOverview,
    refreshAssets,
    showStatus,
    selectScope,
    setSelectedId,
  });

  const resetSelection = () => {
    setSelectedId(null);
    assets.setMultiSelection([]);
    dispatch({ type: "setScopeDirect", scope: { mode: "all" } });
  };
  const { busy, switchVault, createVault, openVaultBusy, pickVaultFolder } = useVaultSwitching({
    ...{ storeOverview, refreshAssets, showStatus },
    resetSelection,
  });
  const [libraryManager, setLibraryManager] = useState<LibraryManagerTab | null>(null);
  const openLibraryManager = (tab: LibraryManagerTab) => setLibraryManager((open) => (open === tab ? null : tab));
  const libraryManagerDialog = overview && (
    <LibraryManagerModal
      open={libraryManager !== null}
      initialTab={libraryManager ?? "switch"}
      overview={{
        vault_name: overview.vault_name,
        vault_path: overview.vault_path,
        recent_vaults: Array.isArray(overview.recent_vaults) ? overview.recent_vaults : [],
      }}
      onVaultChanged={(next, status) => {
        storeOverview(next);
        resetSelection();
        void refreshAssets().catch(() => {});
        showStatus(status);
      }}
      onRevealVault={() => overview.vault_path && void bridgeApi.revealInFinder(overview.vault_path).catch(() => {})}
      onClose={() => setLibraryManager(null)}
    />
  );

  const edits = useCatalogueEdits({
    ...{ scope, storeOverview, showStatus },
    showWholeLibrary: (clearSearch) => dispatch({ type: "setScopeDirect", scope: { mode: "all" }, clearSearch }),
  });

  const quickIngestDiscovered = async (discoveredId: string) => {
    try {
      const outcome = await busyWhile("正在下载原文件并入库…", bridgeApi.ingestDiscoveredResource({ discoveredId, projectId: null }));
      await services.reloadHub();
      if (outcome.status === "ingested") {
        await refreshOverview().catch(() => {});
        await refreshAssets(typeof outcome.asset_id === "string" ? outcome.asset_id : null).catch(() => {});
        showStatus(tr("✓ 已从浏览器发现箱无损入库", "✓ Saved losslessly from the browser finds"));
      } else {
        showStatus(tr("已下发给浏览器副驾代为拉取原文件，稍候自动入库…", "Asked the Browser Copilot to fetch the original: it is added shortly…"));
      }
    } catch (failure) {
      showStatus(tr(`入库失败：${describeError(failure)}`, `Adding failed: ${describeError(failure)}`));
    }
  };

  // ---- Gallery selection and card actions -----------------------------------

  const items = list.items;
  const { setMultiSelection } = assets;
  const { ticked, cardActions, openCardMenu, openViewerFor } = useCardActions({
    items,
    selectedId: live.selectedId,
    multiSelection: assets.multiSelection,
    setMultiSelection,
    setSelectedId,
    refreshAssets,
    refreshOverview,
    showStatus,
  });

  const onCardSize = useCallback((size: number) => layout.set("cardSize", size), [layout.set]);

  const undoHost = { api: bridgeApi, dismissUndo, setOverview, refreshAssets, showStatus };
  const onUndo = () => void undoLastStep(undoHost);
  const onRedo = () => void redoLastStep(undoHost);

  // The assets an organising action works on: the multi-selection, else the open asset, else the focused one.
  const detailId = typeof assets.detail?.item?.id === "string" ? assets.detail.item.id : null;
  const effectiveSelection =
    assets.multiSelection.length > 0
      ? [...assets.multiSelection]
      : detailId
        ? [detailId]
        : live.selectedId && items.some((item) => item.id === live.selectedId)
          ? [live.selectedId]
          : [];
  const organise = useOrganiseViews({
    selectedAssetIds: effectiveSelection,
    activeProjectId: scope.mode === "project" ? (scope.value ?? null) : null,
    unassignedCount: num(overview?.unassigned_assets),
    refreshOverview,
    refreshAssets: () => refreshAssets(),
    storeOverview,
    applySearch: (text) => {
      setZone("vault");
      dispatch({ type: "setScopeDirect", scope: { mode: "all" } });
      dispatch({ type: "setSearch", text });
    },
    undo: onUndo,
    showStatus,
  });

  const searchColour = (hex: string) => {
    dispatch({ type: "colorSearch", hex });
    showStatus(`已按相近色调排序：${hex.toUpperCase()}`);
  };
  const openLineageCompare = (nodes: JsonObject[], leftId: string, rightId: string) =>
    catalogue.open({ kind: "compare", nodes, leftId, rightId });

  const plugins = usePluginRoot({
    ...{ api: bridgeApi, overview, theme, items, multiSelection: assets.multiSelection, selectedId: live.selectedId },
    ...{ detail: assets.detail, showStatus, refreshOverview, refreshAssets },
  });

  const viewer = useAssetViewer({
    ...{ api: bridgeApi, items, selectedId: live.selectedId, setSelectedId, refreshOverview, refreshAssets, showStatus },
    searchColour,
    sendAnnotationsToRemix: (detail) => workbench.inspectorHost.onSendAnnotationsToRemix?.(detail),
    openLineageCompare,
    viewerPlugin: plugins.viewerPlugin,
    jobs: <JobCards {...{ mediaTasks, imports: ingest.imports, language, showStatus }} />,
    undo: () => undoLastStep(undoHost),
    redo: () => redoLastStep(undoHost),
  });
  openViewerFor.current = (id) => viewer.openViewer("view", undefined, id);

  const remixLoader = useRef<(rows: AssetListItem[], prompt: string | null) => void>(() => {});
  const delivery = useDeliveryViews({
    ...{ overview, items, multiSelection: assets.multiSelection, language, showStatus, refreshOverview, refreshAssets, theme },
    detail: assets.detail,
    currentProjectId: scope.mode === "project" ? (scope.value ?? null) : null,
    selectedId: live.selectedId,
    openBrandingSettings: () => selectScope({ mode: "templates" }),
    loadRemixTray: (rows, prompt) => remixLoader.current(rows, prompt),
  });
  const automation = useAutomationPanel({
    ...{ overview, multiSelection: assets.multiSelection, showStatus, storeOverview, refreshOverview, refreshAssets },
    activeProjectId: scope.mode === "project" ? (scope.value ?? null) : null,
  });
  const workbench = useAssetWorkbench({
    api: bridgeApi,
    overview,
    items,
    detail: assets.detail,
    selectedId: live.selectedId,
    multiSelection: assets.multiSelection,
    scopeMode: scope.mode,
    inspectorWidth: lv.inspectorWidth,
    tabCount: workspace.tabs.length,
    setMultiSelection,
    setSelectedId,
    storeOverview,
    refreshOverview,
    refreshAssets,
    showStatus,
    setLayoutFlag: (key, value) => layout.set(key, value),
    layoutFlags: { sidebarCollapsed: lv.sidebarCollapsed, inspectorCollapsed: lv.inspectorCollapsed, collapseLineage: lv.collapseLineage },
    changeLayout: layout.changeLayout,
    toggleTheme: () => updatePreferences({ themeMode: toggledThemeMode(theme) }),
    switchVault: (path) => void switchVault(path),
    createTab: () => createTab(),
    closeActiveTab: () => dispatch({ type: "closeTab", id: workspace.activeTabId, scrollTop: scrollTop() }),
    undo: onUndo,
    redo: onRedo,
    togglePin,
    openExtensionGuide: () => selectScope({ mode: "extension" }),
    attachEditedFile: (id) => void importer.importFromDialog(id),
    openQuickCaptureWithParent: (parent) => quickCapture.open(null, parent),
    gatewayConfig: services.gatewayConfig,
    cloudSnapshot: services.cloudSnapshot,
    theme,
    openViewer: viewer.openViewer,
    pluginEntries: plugins.host.pluginMenuEntries,
    searchColour,
    openLineageCompare,
    openCreditsCenter,
    openBatchDelivery: delivery.openBatchDelivery,
    distillRecipe: (assetId) =>
      void bridgeApi.distillRecipeFromAsset(assetId).then(
        (draft) => {
          setTemplateDraft(draft);
          selectScope({ mode: "templates" });
          showStatus(tr(`已从当前资产提炼提示词模板草稿「${draft.title}」，微调变量即可保存`, `Drafted the template "${draft.title}" from this asset; adjust its variables and save it`));
        },
        (failure: unknown) => showStatus(tr(`提炼提示词失败：${describeError(failure)}`, `Drafting the template failed: ${describeError(failure)}`)),
      ),
    openQuickExport: delivery.openQuickExport,
    openStudioShare: delivery.openStudioShare,
  });
  remixLoader.current = (rows, prompt) => {
    if (rows.length > 0) workbench.addToRemixTray(rows);
    if (prompt) workbench.tray.setDraftPrompt(prompt);
  };
  openCardMenu.current = workbench.onCardContextMenu;
  useMenuActions(
    {
      ...workbench.menuHandlers,
      "menu:library:tag_manager": () => catalogue.open({ kind: "tags" }),
      "menu:library:new_vault": () => setLibraryManager("create"),
      "menu:view:triage": openTriage,
      "menu:library:insights": openInsights,
      "menu:file:import_files": importFiles,
      "menu:file:quick_capture": () => quickCapture.capture === null && openQuickCapture(),
      "menu:file:new_smart_folder": () => {
        setZone("vault");
        layout.set("sidebarCollapsed", false);
        setSmartFolderFormAsked(true);
        showStatus(tr("请在左侧「智能文件夹」填写名称与筛选语法后保存", "Fill in a name and a filter under Smart Folders in the sidebar, then save"));
      },
    },
    workbench.menuPrefixed,
  );
  const onRecoveryAction = (action: string) =>
    void runRecoveryAction(action, {
      api: bridgeApi,
      openPreferences: prefsHost.show,
      dismissError,
      showStatus,
      refreshOverview,
      refreshAssets,
      openLibraryManager: () => setLibraryManager("switch"),
      // Straight to the hub: the error is no place the user browsed to, so "back" skips it.
      openExtensionHub: () => dispatch({ type: "setScopeDirect", scope: { mode: "extension" } }),
      openAgentHub: agentHub.show,
    });

  const ingestClipboard = async (asVersion: boolean) => {
    const parentAssetId = asVersion && assets.detail ? String((assets.detail.item as JsonObject | undefined)?.id ?? "") : null;
    try {
      const assetId = await bridgeApi.ingestClipboardCandidate({
        projectId: scope.mode === "project" ? (scope.value ?? null) : null,
        parentAssetId: parentAssetId || null,
      });
      clipboard.dismiss();
      onboarding.controller.markManualSignal("first_asset");
      await refreshOverview().catch(() => {});
      await refreshAssets(assetId).catch(() => {});
      showStatus(asVersion ? tr("✓ 已作为当前作品衍生版本 (V+1) 入库", "✓ Added as a derived version (V+1) of this asset") : tr("✓ 已从剪贴板一键入库", "✓ Added from the clipboard"));
    } catch (failure) {
      showStatus(asVersion ? tr(`挂为衍生版失败：${describeError(failure)}`, `Attaching as a version failed: ${describeError(failure)}`) : tr(`剪贴板入库失败：${describeError(failure)}`, `Adding from the clipboard failed: ${describeError(failure)}`));
    }
  };

  const [errorSlot, setErrorSlot] = useState<HTMLDivElement | null>(null);
  const clipboardWatch = useClipboardWatch(showStatus);
  const prefsHost = usePreferencesHost();
  const agentHub = useAgentHub({
    api: bridgeApi,
    lang: language === "en" ? "en" : "zh-CN",
    status: services.mcpStatus,
    loading: services.mcpLoading,
    reload: services.reloadMcp,
    setStatus: services.setMcpStatus,
    showStatus,
  });
  const onboarding = useOnboardingRoot({
    ...{ overview, items, language, showStatus, importFiles, selectScope, setSelectedId, clipboardWatch },
    ...{ hubStatus: services.hubStatus, mcpStatus: services.mcpStatus, whisperStatus: services.whisperStatus, reloadHub: services.reloadHub },
    onOpenAgentHub: agentHub.show,
    onOpenEagleImport: () => setLibraryManager("eagle"),
  });
  const shellOverlays = useShellOverlays({
    ...{ enabled: vaultConfigured, overview, theme, preferences, updatePreferences, layout, workspace, dispatch, items },
    ...{ detailItem: (assets.detail?.item ?? null) as AssetListItem | null, multiSelection: assets.multiSelection },
    ...{ setMultiSelection, setSelectedId, selectScope, createTab, scrollTop, showStatus },
    ...{ openQuickCapture, importFiles, selection: workbench.keys, onUndo, onRedo, openViewer: viewer.openViewer },
    openChatGptImport: () => setShowChatGptExport(true),
    ...{ openTriage, openInsights, openTagManager: () => catalogue.open({ kind: "tags" }), toggleLibrarySwitcher, openLibraryManager },
    otherBlockingOverlay:
      libraryManager !== null ||
      viewer.open ||
      onboarding.tourOpen ||
      quickCapture.capture !== null ||
      showChatGptExport ||
      catalogue.dialog !== null ||
      organise.blocking ||
      delivery.open ||
      automation.open ||
      workbench.contextMenu !== null ||
      workbench.quickPopover !== null ||
      plugins.blocking ||
      (Array.isArray(overview?.pending_pair_requests) && overview.pending_pair_requests.length > 0),
    ...{ preferencesOpen: prefsHost.open, togglePreferences: prefsHost.toggle, closePreferences: prefsHost.close },
    ...{ openPluginCenter: plugins.openCenter, pluginCommands: plugins.host.quickCommands },
    openBatchDelivery: delivery.openBatchDelivery,
    openQuickExport: () => delivery.openQuickExport(),
    openPitchMode: () => delivery.openPitchMode(),
    openStudioShare: delivery.openStudioShare,
    openClientReview: () => delivery.openClientReview(""),
    ...{ openAutomationPresets: automation.openPresets, openAutomation: automation.openLast },
  });

  const notices = (
    <AppNotices
      {...{ overview, indexProgress, language, notices: noticeState, mediaTasks, watch, clipboard, onUndo }}
      {...{ imports: ingest.imports, viewerOpen: viewer.open }}
      root={{ refreshOverview, refreshAssets, showStatus }}
      onViewWatchFolder={(path) => {
        setZone("local");
        void localFolders.navigate(path);
      }}
      canAttachClipboard={assets.detail !== null}
      errorSlot={errorSlot}
      onIngestClipboard={ingestClipboard}
      onOpenClientReview={() => {
        clipboard.dismiss();
        const read = navigator.clipboard?.readText?.() ?? Promise.resolve("");
        void read.catch(() => "").then((text) => delivery.openClientReview(text));
      }}
      onRecoveryAction={onRecoveryAction}
    />
  );

  // ---- Render gate -----------------------------------------------------------

  if (!overview) {
    return (
      <div className="app-canvas" data-testid="empty-canvas">
        <FontWarmup />
        <IndexLoadingScreen progress={indexProgress} language={language} />
        {notices}
      </div>
    );
  }
  if (!vaultConfigured) {
    return (
      <>
        <VaultChoiceScreen
          busy={busy}
          recentVaults={Array.isArray(overview.recent_vaults) ? (overview.recent_vaults as string[]) : []}
          onCreate={() => setLibraryManager("create")}
          onImportEagle={() => setLibraryManager("eagle")}
          notice={statusText}
          onPickFolder={() => void pickVaultFolder()}
          onUseDefault={() => void openVaultBusy(null)}
          onOpenRecent={(path) => void openVaultBusy(path)}
        />
        {libraryManagerDialog}
        {notices}
      </>
    );
  }

  // ---- Workbench ---------------------------------------------------------------

  const filtersActive = live.search.trim() !== "" || anyFilterActive(live);
  const title = scopeTitle(scope, live.mediaTypeFilter, overview);
  const countText = special
    ? null
    : list.totalMatched > items.length
      ? `${items.length} / ${list.totalMatched}`
      : String(list.totalMatched);
  const inspectorShown = zone === "vault" && !special && !lv.inspectorCollapsed;
  const tagInfos: TagInfo[] = (Array.isArray(overview.tags) ? (overview.tags as JsonObject[]) : []).map((tag) => ({
    name: String(tag.name ?? ""),
    count: num(tag.asset_count),
  }));
  const searchValue = special ? workspace.localFilter : live.search;
  const onSearch = (text: string) =>
    dispatch(special ? { type: "setLocalFilter", text } : { type: "setSearch", text });
  const tabViews = workspace.tabs.map((tab) => {
    const active = tab.id === workspace.activeTabId;
    const tabScope = active ? scope : tab.scope;
    return {
      id: tab.id,
      title: scopeTitle(tabScope, active ? live.mediaTypeFilter : tab.mediaTypeFilter, overview),
      badge: active && !isSpecialMode(tabScope.mode) ? items.length : 0,
    };
  });
  const query = smartFolderQuery(live.search, live);

  return (
    <div className="app-frame vex-app-shell" data-theme-resolved={theme}>
      <div className={`workbench${viewer.open ? " workbench--covered" : ""}`} data-workbench-root="true">
        {!lv.sidebarCollapsed && (
          <>
            <Sidebar
              width={lv.sidebarWidth}
              overview={overview}
              scope={scope}
              mediaTypeFilter={live.mediaTypeFilter}
              language={language}
              zone={zone}
              discovered={services.discovered}
              localZone={
                <LocalZone
                  language={language}
                  folders={localFolders}
                  watchedPaths={
                    new Set(services.watchFolders.filter((rule) => rule.enabled !== false).map((rule) => String(rule.path)))
                  }
                  onAddPinned={() => void addPinnedFolder()}
                />
              }
              onSelectScope={selectScope}
              onMiddleClickScope={(next) => {
                setZone("vault");
                createTab(next);
              }}
              onSelectMediaTypeFilter={(kind) => setFilters({ mediaTypeFilter: kind })}
              onSelectSmartFolder={(folder) => {
                setZone("vault");
                dispatch({ type: "openSmartFolder", ...folder });
              }}
              smartFolderFormAsked={smartFolderFormAsked}
              onSmartFolderFormOpened={smartFolderFormOpened}
              onCreateSmartFolder={(name, folderQuery) => edits.saveSmartFolder(name, folderQuery, tr(`已创建智能文件夹：${name}`, `Smart folder created: ${name}`))}
              onDeleteSmartFolder={edits.deleteSmartFolder}
              onCreateProject={edits.createProject}
              onUpdateProject={edits.updateProject}
              onOpenSmartFolderInNewTab={(folder) => {
                setZone("vault");
                createTab({ mode: "smart_folder", value: folder.id, label: folder.name });
                dispatch({ type: "openSmartFolder", ...folder });
              }}
              onQuickIngestDiscovered={(discoveredId) => void quickIngestDiscovered(discoveredId)}
              onDeleteProject={edits.deleteProject}
              onCreateCategory={edits.createCategory}
              onDeleteCategory={edits.deleteCategory}
              onSelectRecentVault={(path) => void switchVault(path)}
              onRevealVault={() => void bridgeApi.openVaultInFinder().catch(reportRevealFailure)}
              onToggleSidebar={() => layout.set("sidebarCollapsed", true)}
              onChangeZone={changeZone}
              onOpenQuickCapture={openQuickCapture}
              onImportFiles={importFiles}
              onDropAssetsToProject={ingest.dropAssetsToProject}
              onDropAssetsToCategory={ingest.dropAssetsToCategory}
              footer={onboarding.checklist}
              onOpenTagManager={() => catalogue.open({ kind: "tags" })}
              onOpenAutomation={automation.openPresets}
              libraryMenu={libraryMenu}
              onLibraryMenu={setLibraryMenu}
              onCreateVault={(name) => void createVault(name)}
            />
            <ResizeHandle
              panel="sidebar"
              width={lv.sidebarWidth}
              initialWidth={SIDEBAR_WIDTH.initial}
              title={tr("拖拽调整导航栏宽度，双击重置", "Drag to resize the sidebar; double-click resets it")}
              onWidth={(width) => layout.set("sidebarWidth", width)}
            />
          </>
        )}
        <div className="main-column">
          {zone === "local" ? (
            <main className="content-area" data-scroll aria-label={tr("本地目录", "Local folders")}>
              <LocalBrowserPane
                folders={localFolders}
                actions={localActions}
                onReveal={(path) => void bridgeApi.revealInFinder(path).catch(reportRevealFailure)}
                onBack={() => setZone("vault")}
                showStatus={showStatus}
              />
            </main>
          ) : (
            <>
              <TitleBar
                sidebarCollapsed={lv.sidebarCollapsed}
                onExpandSidebar={() => layout.set("sidebarCollapsed", false)}
                back={titleBarBack(scope.mode, live.scopeHistory.length, dispatch)}
                title={title}
                showTitle={special || lv.sidebarCollapsed}
                count={countText}
                saveSmartFolder={{
                  offered: !special && filtersActive,
                  proposedName: proposedSmartFolderName(query),
                  onSave: (name) => {
                    if (query !== "") edits.saveSmartFolder(name, query, tr(`已存为智能文件夹：${name}`, `Saved as a smart folder: ${name}`));
                  },
                }}
                search={
                  <SearchBox
                    value={searchValue}
                    placeholder={searchPlaceholder(scope.mode)}
                    withSyntax={!special}
                    lang={chipLang}
                    tags={tagInfos}
                    onChange={onSearch}
                  />
                }
                special={special}
                layout={lv.viewLayout}
                onChangeLayout={layout.changeLayout}
                filters={live}
                onFilters={setFilters}
                onResetFilters={() => dispatch({ type: "resetFilters" })}
                cardSize={lv.cardSize}
                display={lv.displayPrefs}
                collapseLineage={lv.collapseLineage}
                onCardSize={onCardSize}
                onDisplay={layout.patchDisplay}
                onCollapseLineage={(on) => layout.set("collapseLineage", on)}
                unassigned={num(overview.unassigned_assets)}
                creditsLabel={
                  services.cloudSnapshot?.connected === true
                    ? tr(`${num(services.cloudSnapshot.balance)} 积分`, `${num(services.cloudSnapshot.balance)} credits`)
                    : tr("算力", "Credits")
                }
                wide={windowWidth >= WIDE_WINDOW_PX}
                windowPinned={windowPinned}
                onOpenQuickCapture={openQuickCapture}
                onImportFiles={importFiles}
                onOpenTriage={openTriage}
                onTogglePin={togglePin}
                onOpenSmartOrganize={organise.openSmartOrganize}
                onOpenAssistant={() => organise.openAssistant(null)}
                onOpenCredits={openCreditsCenter}
              />
              <TabBar
                tabs={tabViews}
                activeId={workspace.activeTabId}
                onSelectTab={(id) => dispatch({ type: "selectTab", id, scrollTop: scrollTop() })}
                onCreateTab={() => createTab()}
                onDuplicateTab={(id) => dispatch({ type: "duplicateTab", id, scrollTop: scrollTop() })}
                onCloseTab={(id) => dispatch({ type: "closeTab", id, scrollTop: scrollTop() })}
                onCloseOtherTabs={(id) => dispatch({ type: "closeOtherTabs", id, scrollTop: scrollTop() })}
              />
              <div ref={setErrorSlot} className="workbench-error-slot" />
              {overview.has_sample_project === true && (
                <SampleBanner
                  {...{ storeOverview, setSelectedId, refreshAssets, showStatus }}
                  onConnectCompanion={() => selectScope({ mode: "extension" })}
                />
              )}
              {lv.inspectorCollapsed && !special && zone === "vault" && assets.multiSelection.length >= 2 && (
                <div className="multi-bar" role="status">
                  <span>{tr(`已选 ${assets.multiSelection.length} 项`, `${assets.multiSelection.length} selected`)}</span>
                  <button type="button" className="link-button" onClick={() => layout.set("inspectorCollapsed", false)}>
                    {tr("展开批量检视", "Open the Batch Inspector")}
                  </button>
                </div>
              )}
              <main ref={contentRef} className="content-area" data-scroll={scope.mode !== "trails"} aria-label={title}>
                {special ? (
                  <SpecialViewHost
                    scope={scope}
                    title={title}
                    root={{
                      overview: overview ?? {},
                      selectScope,
                      refreshOverview,
                      refreshAssets,
                      showStatus,
                      search: workspace.localFilter,
                      storeOverview,
                      galleryAssets: items,
                      selectedAssetId: live.selectedId,
                      setSelectedId,
                      openCompare: openLineageCompare,
                      openAsset: (id) => {
                        setSelectedId(id);
                        viewer.openViewer("view", undefined, id);
                      },
                      addToRemixTray: (prompt, ids, kitId) => {
                        // The tray shows over the gallery (and the trails): a hand-off from elsewhere lands there.
                        if (scope.mode !== "trails") dispatch({ type: "setScopeDirect", scope: { mode: "all" } });
                        void workbench.handToTray(prompt, ids, kitId);
                      },
                      language,
                      extension: extension.panel,
                      templateDraft,
                      takeTemplateDraft,
                      openSmartOrganize: organise.openSmartOrganize,
                      openAssistant: organise.openAssistant,
                      openCreditsCenter,
                      importFiles,
                      openTemplateDraft: (draft) => {
                        setTemplateDraft(draft);
                        selectScope({ mode: "templates" });
                      },
                    }}
                  />
                ) : (
                  <>
                    {!special && <ChipBar value={live.search} lang={chipLang} onChange={onSearch} />}
                    {lv.displayPrefs.showModalityBar && (
                      <ModalityBar
                        counts={assets.mediaTypeCounts}
                        selected={live.mediaTypeFilter}
                        onSelect={(kind) => setFilters({ mediaTypeFilter: kind })}
                      />
                    )}
                    {items.length === 0 ? (
                      // Until the first page has come, an empty list says nothing about the scope.
                      assets.firstPageSettled && (
                        <GalleryEmpty
                          trash={scope.mode === "trash"}
                          filtered={filtersActive}
                          onReset={() => dispatch({ type: "resetFilters" })}
                          onImportFiles={importFiles}
                          onOpenQuickCapture={openQuickCapture}
                          onOpenExtensionSetup={() => extension.setSetupOpen(true)}
                        />
                      )
                    ) : (
                      <Gallery
                        items={items}
                        layout={lv.viewLayout}
                        cardSize={lv.cardSize}
                        display={lv.displayPrefs}
                        sortBy={live.sortBy}
                        scrollRef={contentRef}
                        hasMore={list.hasMore}
                        loadingMore={list.loadingMore}
                        onLoadMore={assets.loadMore}
                        selectedId={live.selectedId}
                        ticked={ticked}
                        actions={cardActions}
                        onCardSizeChange={onCardSize}
                      />
                    )}
                  </>
                )}
              </main>
              {(!special || scope.mode === "trails") && workbench.remixTray}
            </>
          )}
        </div>
        {inspectorShown && (
          <>
            <ResizeHandle
              panel="inspector"
              width={lv.inspectorWidth}
              initialWidth={INSPECTOR_WIDTH.initial}
              title={tr("拖拽调整检视器宽度，双击重置", "Drag to resize the inspector; double-click resets it")}
              onWidth={(width) => layout.set("inspectorWidth", width)}
            />
            <InspectorPanel data={workbench.inspectorData} host={workbench.inspectorHost} footer={plugins.inspectorPanels} />
          </>
        )}
      </div>
      <FooterBar
        statusText={statusText}
        loaded={items.length}
        totalAssets={num(overview.total_assets)}
        totalBytes={num(overview.total_bytes)}
        multiCount={assets.multiSelection.length}
        hiddenVersions={special ? 0 : hiddenVersionCount(items, lv.collapseLineage)}
        collapseLineage={lv.collapseLineage}
        onToggleCollapse={() => layout.set("collapseLineage", !lv.collapseLineage)}
        undo={overview.undo_state}
        onUndo={onUndo}
        onRedo={onRedo}
        activeSlot={layout.activeSlot}
        update={updateButton(services.updateStatus, services.updateProgress, installing)}
        onInstallUpdate={() => void installUpdate()}
        sidebarCollapsed={lv.sidebarCollapsed}
        theme={theme}
        onToggleTheme={() => updatePreferences({ themeMode: toggledThemeMode(theme) })}
        inspectorOpen={!lv.inspectorCollapsed}
        onToggleInspector={() => layout.set("inspectorCollapsed", !lv.inspectorCollapsed)}
        onOpenQuickSwitch={shellOverlays.openPalette}
        onOpenPreferences={() => prefsHost.show("general")}
        onOpenShortcuts={shellOverlays.openHelp}
        onOpenInsights={openInsights}
      />
      {shellOverlays.overlays}
      {organise.elements}
      {delivery.views}
      <CreditsCenterModal
        open={creditsOpen}
        api={bridgeApi}
        accountSummary={services.account?.summary ?? null}
        onAccountChanged={services.setAccount}
        onClose={() => setCreditsOpen(false)}
        onUpdated={services.setCloud}
        onNotify={showStatus}
      />
      {automation.view}
      {prefsHost.render({
        ...{ overview, preferences, updatePreferences, layout, windowPinned, onToggleWindowPin: togglePin, storeOverview },
        ...{ refreshOverview, refreshAssets, showStatus, setSelectedId, switchVault: (path) => void switchVault(path) },
        ...{ openExtensionHub: () => selectScope({ mode: "extension" }), installUpdate: () => void installUpdate() },
        ...{ mcpHubStatus: services.mcpStatus, clipboardWatch, onRestartOnboarding: onboarding.controller.restartOnboarding },
        onOpenPluginCenter: plugins.openCenter,
        reloadAgentStatus: services.reloadMcp,
        ...{ onOpenAgentHub: agentHub.show, agentPanel: agentHub.embedded },
        extensionPanel: (
          <EmbeddedExtensionPanel
            panel={extension.panel}
            language={language}
            onOpenAutomationPanel={() => {
              prefsHost.close();
              automation.openLast();
            }}
          />
        ),
        accountPanel: (
          <AccountAuthCard
            api={bridgeApi}
            summary={services.account?.summary ?? null}
            onAccountChanged={services.setAccount}
            onRefresh={() => void services.refreshAccount()}
            onNotify={showStatus}
          />
        ),
      })}
      {agentHub.modal}
      {onboarding.tour}
      <QuickCaptureHost quickCapture={quickCapture} projects={overview.projects} defaultProjectId={importTargets.projectId} />
      <ChatGptExportHost
        open={showChatGptExport}
        api={bridgeApi}
        projects={overview.projects}
        defaultProjectId={importTargets.projectId}
        root={{ refreshOverview, refreshAssets, showStatus }}
        onClose={() => setShowChatGptExport(false)}
      />
      <DropOverlay state={importer.overlay} detailTitle={ingest.detailParent?.title ?? null} />
      <UploadProgress upload={importer.upload} />
      <CatalogueDialogs
        dialog={catalogue.dialog}
        onClose={catalogue.close}
        root={{
          overview,
          storeOverview,
          refreshOverview,
          refreshAssets,
          showStatus,
          selectScope,
          filterByMediaType: (kind) => setFilters({ mediaTypeFilter: kind }),
        }}
      />
      {viewer.element}
      {workbench.contextMenu}
      {workbench.quickPopover}
      <ExtensionOverlays extension={extension} overview={overview} language={language} showStatus={showStatus} />
      {plugins.overlays}
      {libraryManagerDialog}
      {notices}
    </div>
  );
}
