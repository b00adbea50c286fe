import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { blankAssetRow } from "../bridge/blankRecords.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type {
  AssetDetail,
  AssetListItem,
  ComputeGatewayConfigView,
  KavrinoAccountSnapshot,
  LineageNodeItem,
  VaultOverviewState,
} from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import type { InspectorData, InspectorHost } from "../inspector/index.ts";
import { busyWhile } from "../notices/busyWork.ts";
import type { ShowStatus } from "../notices/useNotices.ts";
import { ActionMenu, type ActionMenuEntry } from "./ActionMenu.tsx";
import { assetMenuEntries } from "./assetMenu.ts";
import { QuickAssign, QuickTag } from "./QuickPopovers.tsx";
import { RemixTray } from "./remix/RemixTray.tsx";
import { useRemixTray } from "./remix/useRemixTray.ts";
import { itemOf, useAssetActions } from "./useAssetActions.ts";
import { annotationPrompt, annotationsOf, drawAnnotationReference } from "../inspector/index.ts";
import { tr } from "../i18n/language.ts";

/** What the inspector shows of a row whose detail has not come yet: the row's own facts, nothing more. */
function standInDetail(row: AssetListItem): AssetDetail {
  return {
    item: row,
    root_user_prompt: null,
    thread_context: null,
    notes: null,
    annotations: [],
    sha256: "",
    mime_type: row.mime_type,
    file_name: row.file_name,
    duration_ms: row.duration_ms,
    page_count: row.page_count,
    word_count: row.word_count,
    code_language: row.code_language,
    extracted_text: null,
    preview_meta: row.preview_meta,
    file_abs_path: "",
    palette: [],
    lineage_nodes: [],
    lineage_edges: [],
  };
}

type ViewLayout = "justified" | "waterfall" | "grid" | "list";

export interface WorkbenchRoot {
  api: NativeApi;
  overview: VaultOverviewState | null;
  items: readonly AssetListItem[];
  detail: AssetDetail | null;
  selectedId: string | null;
  multiSelection: readonly string[];
  scopeMode: string;
  inspectorWidth: number;
  tabCount: number;
  setMultiSelection(ids: string[]): void;
  setSelectedId(id: string | null): void;
  storeOverview(overview: VaultOverviewState): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus: ShowStatus;
  setLayoutFlag(key: "sidebarCollapsed" | "inspectorCollapsed" | "collapseLineage", value: boolean): void;
  layoutFlags: { sidebarCollapsed: boolean; inspectorCollapsed: boolean; collapseLineage: boolean };
  changeLayout(layout: ViewLayout): void;
  toggleTheme(): void;
  switchVault(path: string): void;
  createTab(): void;
  closeActiveTab(): void;
  undo(): void;
  redo(): void;
  /** Null where there is no window to keep on top (the browser shell). */
  togglePin: (() => void) | null;
  openExtensionGuide(): void;
  attachEditedFile(parentId: string): void;
  openQuickCaptureWithParent(parent: { id: string; title: string }): void;
  gatewayConfig: ComputeGatewayConfigView | null;
  cloudSnapshot: KavrinoAccountSnapshot | null;
  theme: string;
  /** Opens the asset viewer on the selection, or side by side on up to four assets. */
  openViewer?(mode: "view" | "annotate", compareIds?: string[]): void;
  /** The entries plug-ins add to an asset's menu. */
  pluginEntries?(asset: AssetListItem, multi: boolean): ActionMenuEntry[];
  /** Sorts the gallery by closeness to a colour. */
  searchColour(hex: string): void;
  /** Opens the version compare of a lineage. */
  openLineageCompare(nodes: LineageNodeItem[], leftId: string, rightId: string): void;
  /** The models and credits centre (the remix tray's channel buttons lead there). */
  openCreditsCenter(): void;
  /** Opens the delivery dialog (on the selection). */
  openBatchDelivery?(): void;
  /** Drafts a reusable prompt template from one asset. */
  distillRecipe?(assetId: string): void;
  /** Opens the export-to-folder dialog on these assets, else on the selection. */
  openQuickExport?(rows?: AssetListItem[]): void;
  /** Opens the presentation kit (prompt card, contact sheet, offline gallery). */
  openStudioShare?(): void;
}

interface MenuState {
  x: number;
  y: number;
  assetId: string;
}

/**
 * Everything the root needs to act on assets: the shared operations, the inspector's host,
 * the asset context menu with its quick popovers, the remix tray and the menu-bar handlers.
 */
export function useAssetWorkbench(root: WorkbenchRoot) {
  const latest = useRef(root);
  latest.current = root;
  const actions = useAssetActions(root);
  const tray = useRemixTray({
    api: root.api,
    showStatus: root.showStatus,
    refreshOverview: root.refreshOverview,
    refreshAssets: root.refreshAssets,
  });
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [quick, setQuick] = useState<{ kind: "assign" | "tag"; targets: AssetListItem[] } | null>(null);
  const [renameTrigger, setRenameTrigger] = useState(0);

  const expandInspectorAndRename = useCallback(() => {
    latest.current.setLayoutFlag("inspectorCollapsed", false);
    setRenameTrigger((n) => n + 1);
  }, []);

  const openMenuFor = useCallback((assetId: string, x: number, y: number) => {
    const { multiSelection, setSelectedId } = latest.current;
    // A card outside the multi-selection becomes the selection; a card inside keeps it.
    if (!multiSelection.includes(assetId)) setSelectedId(assetId);
    setMenu({ x, y, assetId });
  }, []);

  const onCardContextMenu = useCallback(
    (id: string, event: ReactMouseEvent) => {
      event.preventDefault();
      openMenuFor(id, event.clientX, event.clientY);
    },
    [openMenuFor],
  );

  // The keyboard's menu key (or Shift+F10) opens the menu of the selected asset beside its card.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey))) return;
      const target = event.target as HTMLElement | null;
      if (target?.closest?.("input, textarea, select, [contenteditable='true']")) return;
      const id = latest.current.selectedId;
      if (!id) return;
      event.preventDefault();
      const card = document.querySelector(`[data-asset-id="${CSS.escape(id)}"]`);
      const rect = card?.getBoundingClientRect();
      openMenuFor(id, rect ? rect.left + rect.width / 2 : window.innerWidth / 2, rect ? rect.top + rect.height / 2 : window.innerHeight / 3);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openMenuFor]);

  const { add: trayAdd, replace: trayReplace, setDraftPrompt: setTrayDraft } = tray;
  const addToRemixTray = useCallback((rows: AssetListItem[]) => trayAdd(rows), [trayAdd]);

  /** A prompt with its assets and style kit from another view (templates, style kits): the tray takes them as they are. */
  const handToTray = useCallback(
    async (prompt: string, assetIds: readonly string[], styleKitId: string | null) => {
      const { api, items } = latest.current;
      const loaded = new Map(items.map((row) => [row.id, row]));
      const rows = await Promise.all(
        assetIds.map(async (id) => loaded.get(id) ?? itemOf(await api.getAssetDetail(id).catch(() => null)) ?? blankAssetRow(id)),
      );
      if (rows.length > 0) trayAdd(rows);
      setTrayDraft(prompt);
      tray.setStyleKitId(styleKitId);
    },
    [trayAdd, setTrayDraft, tray.setStyleKitId],
  );

  const sendAnnotationsToRemix = useCallback(
    async (detail: AssetDetail) => {
      const item = detail.item;
      const id = item.id;
      const boxes = annotationsOf(detail.annotations);
      const { api, showStatus, refreshOverview, refreshAssets } = latest.current;
      try {
        const dataUrl = await drawAnnotationReference(item.original_url || item.thumb_url || "", boxes);
        const refId = await api.ingestAnnotatedRef({
          parentAssetId: id,
          imageBase64: dataUrl.replace(/^data:image\/png;base64,/, ""),
          title: `${item.title || "图"}·标注参考`,
        });
        const refDetail = await api.getAssetDetail(refId);
        await refreshOverview().catch(() => {});
        await refreshAssets(id).catch(() => {});
        trayReplace([]);
        trayAdd([item, { ...refDetail.item, title: "红框标注参考图" }], true);
        setTrayDraft(annotationPrompt(boxes, true));
        showStatus(tr("已生成红框标注参考图并填入底部改图篮，选定 AI 即可一键改图", "Made the marked reference image and put it in the edit basket: choose an AI to apply it"));
      } catch {
        trayReplace([]);
        trayAdd([item], true);
        setTrayDraft(annotationPrompt(boxes, false));
        showStatus(tr("已按标注位置生成精准修改指令并填入底部改图篮", "Wrote precise edit instructions from the marks and put them in the edit basket"));
      }
    },
    [trayAdd, trayReplace, setTrayDraft],
  );

  const inspectorHost = useMemo<InspectorHost>(
    () => ({
      actions,
      showStatus: (message) => latest.current.showStatus(message),
      onAddToRemixTray: addToRemixTray,
      onClearMultiSelect: () => latest.current.setMultiSelection([]),
      onSelectAssetId: (id) => {
        latest.current.setMultiSelection([]);
        latest.current.setSelectedId(id);
      },
      onSendAnnotationsToRemix: (detail) => void sendAnnotationsToRemix(detail),
      onAttachEditedFile: (id) => latest.current.attachEditedFile(id),
      onOpenViewer: (mode, compareIds) => latest.current.openViewer?.(mode, compareIds),
      onSearchByColorHex: (hex) => latest.current.searchColour(hex),
      onOpenCompare: (leftId, rightId) => {
        latest.current.openLineageCompare(latest.current.detail?.lineage_nodes ?? [], leftId, rightId);
      },
      onOpenQuickCaptureWithParent: (row) => latest.current.openQuickCaptureWithParent({ id: row.id, title: row.title || row.file_name || row.id }),
      onOpenBatchDelivery: () => latest.current.openBatchDelivery?.(),
      onOpenBatchExport: (rows) => latest.current.openQuickExport?.(rows),
      ...(root.openStudioShare ? { onOpenStudioShare: () => latest.current.openStudioShare?.() } : {}),
    }),
    [actions, addToRemixTray, sendAnnotationsToRemix],
  );

  const overview = root.overview;
  const selectedAssets = useMemo(() => {
    if (root.multiSelection.length < 2) return [];
    const chosen = new Set(root.multiSelection);
    return root.items.filter((row) => chosen.has(row.id));
  }, [root.items, root.multiSelection]);
  // The detail follows the selection a moment later; until it comes the selected row stands in.
  const readDetail = root.detail && itemOf(root.detail)?.id === root.selectedId ? root.detail : null;
  const selectedRow = root.items.find((row) => row.id === root.selectedId);
  const shownDetail = readDetail ?? (selectedRow ? standInDetail(selectedRow) : root.detail);
  const detailId = itemOf(shownDetail)?.id ?? "";
  const inspectorData: InspectorData = {
    width: root.inspectorWidth,
    detail: shownDetail,
    selectedAssets,
    projects: overview?.projects ?? [],
    categories: overview?.categories ?? [],
    tagGroups: overview?.tag_groups ?? [],
    detectedEditors: overview?.detected_editors ?? [],
    inRemixTray: tray.items.some((item) => item.id === detailId),
    inTrashScope: root.scopeMode === "trash",
    renameTrigger,
  };

  const openQuickAssign = useCallback((targets: AssetListItem[]) => targets.length > 0 && setQuick({ kind: "assign", targets }), []);
  const openQuickTag = useCallback((targets: AssetListItem[]) => targets.length > 0 && setQuick({ kind: "tag", targets }), []);

  const menuAsset = menu ? (root.items.find((row) => row.id === menu.assetId) ?? itemOf(root.detail)) : null;
  const contextMenu =
    menu && menuAsset ? (
      <ActionMenu
        x={menu.x}
        y={menu.y}
        onClose={() => setMenu(null)}
        entries={assetMenuEntries(
          {
            asset: menuAsset,
            multiSelection: root.multiSelection,
            items: root.items,
            scopeMode: root.scopeMode,
            projects: overview?.projects ?? [],
            detectedEditors: overview?.detected_editors ?? [],
          },
          {
            actions,
            showStatus: root.showStatus,
            selectAsset: (id) => latest.current.setSelectedId(id),
            clearMultiSelection: () => latest.current.setMultiSelection([]),
            expandInspectorAndRename,
            openQuickAssign,
            openQuickTag,
            addToRemixTray,
            openViewer: root.openViewer,
            pluginEntries: root.pluginEntries,
            openBatchDelivery: root.openBatchDelivery,
            distillRecipe: root.distillRecipe,
            exportToComputer: root.openQuickExport,
            openStudioShare: root.openStudioShare,
          },
        )}
      />
    ) : null;

  const quickPopover =
    quick === null ? null : quick.kind === "assign" ? (
      <QuickAssign targets={quick.targets} overview={overview} actions={actions} onClose={() => setQuick(null)} />
    ) : (
      <QuickTag targets={quick.targets} overview={overview} actions={actions} onClose={() => setQuick(null)} />
    );

  const remixTray = (
    <RemixTray
      tray={tray}
      templates={overview?.prompt_templates ?? []}
      styleKits={overview?.style_kits ?? []}
      computeConfig={root.gatewayConfig}
      cloudSnapshot={root.cloudSnapshot}
      onOpenCreditsCenter={() => latest.current.openCreditsCenter()}
    />
  );

  /** What the selection keys do: each edit of several assets is one batch edit with one undo step. */
  const keys = useMemo(
    () => ({
      quickAssign: () => void openQuickAssign(actions.targets()),
      quickTag: () => void openQuickTag(actions.targets()),
      rename: () => {
        if (latest.current.selectedId !== null) expandInspectorAndRename();
      },
      toggleFavorite: () => void actions.toggleFavoriteTargets(),
      rate: (digit: number) => void actions.rateTargets(digit),
      trash: () => {
        if (latest.current.scopeMode !== "trash") void actions.trashTargets();
      },
    }),
    [actions, expandInspectorAndRename, openQuickAssign, openQuickTag],
  );

  const menuHandlers = useMemo(() => {
    const r = () => latest.current;
    const layoutFlag = (key: "sidebarCollapsed" | "inspectorCollapsed" | "collapseLineage") => () =>
      r().setLayoutFlag(key, !r().layoutFlags[key]);
    return {
      "menu:file:new_tab": () => r().createTab(),
      "menu:file:close_tab": () => r().tabCount > 1 && r().closeActiveTab(),
      "menu:file:new_project": () => {
        r().setLayoutFlag("sidebarCollapsed", false);
        r().showStatus(tr("请在左侧「项目空间」点击 + 输入项目名回车创建", "Click + under Projects in the sidebar, type a name and press Enter"));
      },
      "menu:edit:undo": () => r().undo(),
      "menu:edit:redo": () => r().redo(),
      "menu:edit:rename": keys.rename,
      "menu:edit:assign": keys.quickAssign,
      "menu:edit:tag": keys.quickTag,
      "menu:edit:favorite": keys.toggleFavorite,
      "menu:edit:trash": keys.trash,
      "menu:view:layout:justified": () => r().changeLayout("justified"),
      "menu:view:layout:waterfall": () => r().changeLayout("waterfall"),
      "menu:view:layout:grid": () => r().changeLayout("grid"),
      "menu:view:layout:list": () => r().changeLayout("list"),
      "menu:view:toggle_lineage": layoutFlag("collapseLineage"),
      "menu:view:toggle_sidebar": layoutFlag("sidebarCollapsed"),
      "menu:view:toggle_inspector": layoutFlag("inspectorCollapsed"),
      "menu:view:toggle_theme": () => r().toggleTheme(),
      "menu:library:reveal_vault": () =>
        void r().api.openVaultInFinder().catch((failure: unknown) =>
          r().showStatus(tr(`打开资产库文件夹失败：${describeError(failure)}`, `Opening the library folder failed: ${describeError(failure)}`)),
        ),
      "menu:library:rebuild_index": () =>
        void busyWhile("正在从磁盘重建资产索引…", r().api.rebuildIndex())
          .then(
            async (count) => {
              await r().refreshOverview().catch(() => {});
              await r().refreshAssets().catch(() => {});
              r().showStatus(tr(`已从磁盘重建 ${count} 个资产索引`, `Rebuilt the index of ${count} assets from disk`));
            },
            (failure: unknown) => r().showStatus(tr(`重建索引失败：${describeError(failure)}`, `Rebuilding the index failed: ${describeError(failure)}`)),
          ),
      "menu:library:export_diag": () => void actions.exportDiagnostics(),
      "menu:window:always_on_top": () => r().togglePin?.(),
      "menu:help:extension_guide": () => r().openExtensionGuide(),
      "menu:help:open_ext_dir": () =>
        void r().api.openExtensionFolder().catch((failure: unknown) =>
          r().showStatus(tr(`打开扩展文件夹失败：${describeError(failure)}`, `Opening the extension folder failed: ${describeError(failure)}`)),
        ),
    } as Record<string, () => void>;
  }, [actions, keys]);

  /** Items whose id carries a parameter: a recent vault by index. */
  const menuPrefixed = useCallback((id: string) => {
    const r = latest.current;
    const vault = /^menu:vault:open:(\d+)$/.exec(id);
    if (vault) {
      const path = r.overview?.recent_vaults[Number(vault[1])];
      if (path !== undefined && path !== r.overview?.vault_path) r.switchVault(path);
      return true;
    }
    return false;
  }, []);

  return {
    actions,
    tray,
    inspectorHost,
    inspectorData,
    onCardContextMenu,
    contextMenu,
    quickPopover,
    remixTray,
    menuHandlers,
    menuPrefixed,
    addToRemixTray,
    handToTray,
    keys,
  };
}
