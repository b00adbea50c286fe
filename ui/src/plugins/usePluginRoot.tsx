import { useCallback, useMemo } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { AssetDetail, AssetListItem, VaultOverviewState } from "../bridge/records.ts";
import { InspectorPluginPanels, PluginOverlays, viewerPluginMatcher, type PluginViewRoot } from "./PluginHostView.tsx";
import { usePluginHost } from "./usePluginHost.ts";

export interface PluginRootInput {
  api: NativeApi;
  overview: VaultOverviewState | null;
  theme: "dark" | "light";
  items: readonly AssetListItem[];
  multiSelection: readonly string[];
  selectedId: string | null;
  detail: AssetDetail | null;
  showStatus(message: string): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
}

const idOf = (row: AssetListItem) => String(row.id ?? "");

/**
 * Plug-ins in the main window, from the root's selection: the host, the inspector panels and
 * the overlays (plug-in centre, approval, floating window, service frame, canvas).
 */
export function usePluginRoot(input: PluginRootInput) {
  const { items, multiSelection, selectedId } = input;
  // The assets acted on: the ticked ones, else the selected one.
  const selectedAssets = useMemo(() => {
    if (multiSelection.length > 0) {
      const chosen = new Set(multiSelection);
      return items.filter((row) => chosen.has(idOf(row)));
    }
    const row = items.find((item) => idOf(item) === selectedId);
    return row ? [row] : [];
  }, [items, multiSelection, selectedId]);
  const detailItem = input.detail?.item;
  const detail = detailItem && idOf(detailItem) === selectedId ? input.detail : null;
  const host = usePluginHost({ ...input, selectedAssets, detail });
  const viewRoot: PluginViewRoot = {
    overview: input.overview,
    theme: input.theme,
    selectedAssets,
    detail,
    showStatus: input.showStatus,
    refreshOverview: input.refreshOverview,
    refreshAssets: input.refreshAssets,
  };
  const { setShowPluginCenter } = host;
  const openCenter = useCallback(() => setShowPluginCenter(true), [setShowPluginCenter]);
  return {
    host,
    openCenter,
    /** An overlay that keeps the workbench keys away is open. */
    blocking: host.showPluginCenter || host.approval.pending !== null || host.floating !== null || host.canvas !== null,
    inspectorPanels: <InspectorPluginPanels host={host} root={viewRoot} />,
    overlays: <PluginOverlays host={host} root={viewRoot} />,
    /** The asset viewer's plug-in slot: a viewer plug-in bound to the open asset replaces its stage. */
    viewerPlugin: viewerPluginMatcher(host, viewRoot),
  };
}
