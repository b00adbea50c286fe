import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ActionMenuEntry } from "../actions/index.ts";
import { listenEvent } from "../bridge/events.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type {
  AssetDetail,
  AssetListItem,
  DetectedCliTool,
  JsonObject,
  PluginLogEntry,
  VaultOverviewState,
} from "../bridge/records.ts";
import { isNativeShell } from "../bridge/shell.ts";
import { VAULT_EVENTS } from "../events/eventNames.ts";
import { useMenuActions } from "../events/useMenuActions.ts";
import type { PluginQuickCommand } from "../palette/index.ts";
import type { CanvasSession } from "./cliApproval.ts";
import {
  cliActionOf,
  contextMenuItems,
  inspectorPanelsFor,
  isEnabled,
  mainOf,
  pluginId,
  pluginName,
  quickCommandItems,
  type PluginRecord,
} from "./pluginCatalog.ts";
import { useCliApproval } from "./useCliApproval.ts";
import { tr } from "../i18n/language.ts";

export interface PluginHostRoot {
  api: NativeApi;
  overview: VaultOverviewState | null;
  theme: "dark" | "light";
  /** The assets the user acts on (the ticked ones, else the selected one). */
  selectedAssets: readonly AssetListItem[];
  /** The asset open in the inspector or viewer. */
  detail: AssetDetail | null;
  showStatus(message: string): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  /** Whether plug-in windows can open natively; read from the page when not given. */
  native?: boolean;
}

const asList = <T,>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);
const itemOf = (detail: AssetDetail | null) => detail?.item ?? null;

/**
 * The interface's side of plug-ins: the catalogue, tool list and log it keeps, where plug-in
 * frames appear, launching, the menu entries and quick commands plug-ins add, and the
 * approval of their command-line actions.
 */
export function usePluginHost(root: PluginHostRoot) {
  const latest = useRef(root);
  latest.current = root;
  const [plugins, setPlugins] = useState<PluginRecord[]>([]);
  const [cliTools, setCliTools] = useState<DetectedCliTool[]>([]);
  const [logs, setLogs] = useState<PluginLogEntry[]>([]);
  const [showPluginCenter, setShowPluginCenter] = useState(false);
  const [devReloads, setDevReloads] = useState(0);
  const [floating, setFloating] = useState<PluginRecord | null>(null);
  const [service, setService] = useState<{ plugin: PluginRecord; payload: JsonObject; nonce: number } | null>(null);
  const [canvas, setCanvas] = useState<CanvasSession | null>(null);
  const pluginsRef = useRef(plugins);
  pluginsRef.current = plugins;

  const refreshPlugins = useCallback(async () => {
    const { api } = latest.current;
    try {
      const [nextPlugins, nextTools, nextLogs] = await Promise.all([api.listPlugins(), api.listCliTools(), api.getPluginLogs()]);
      setPlugins(asList(nextPlugins));
      setCliTools(asList(nextTools));
      setLogs(asList(nextLogs));
    } catch {
      // A failed read leaves the lists as they were.
    }
  }, []);

  const vaultConfigured = root.overview?.vault_configured === true;
  useEffect(() => {
    if (vaultConfigured) void refreshPlugins();
  }, [vaultConfigured, refreshPlugins]);

  const selectionKey = root.selectedAssets.map((row) => row.id).join("\n");
  useEffect(() => {
    if (!vaultConfigured) return;
    const ids = selectionKey === "" ? [] : selectionKey.split("\n");
    Promise.resolve()
      .then(() => latest.current.api.syncPluginSelection(ids))
      .catch(() => {});
  }, [vaultConfigured, selectionKey]);

  const viewerAsset = itemOf(root.detail);
  const approval = useCliApproval({
    api: root.api,
    selected: () => latest.current.selectedAssets,
    viewerAsset: () => itemOf(latest.current.detail),
    showStatus: (message) => latest.current.showStatus(message),
    afterRun: async () => {
      await latest.current.refreshOverview().catch(() => {});
      await latest.current.refreshAssets().catch(() => {});
      await refreshPlugins();
    },
    openCanvas: (session) => {
      setFloating(null);
      setCanvas(session);
    },
  });
  const { request: requestCli } = approval;

  const togglePlugin = useCallback(async (id: string, enabled: boolean) => {
    try {
      setPlugins(asList(await latest.current.api.setPluginEnabled(id, enabled)));
      latest.current.showStatus(enabled ? tr("插件已启用", "Plug-in enabled") : tr("插件已停用", "Plug-in disabled"));
    } catch {
      // Not shown: the switch stays as the catalogue has it.
    }
  }, []);

  const uninstallPlugin = useCallback(async (id: string) => {
    try {
      setPlugins(asList(await latest.current.api.uninstallPlugin(id)));
      latest.current.showStatus(tr("插件已卸载", "Plug-in uninstalled"));
    } catch {
      // Not shown.
    }
  }, []);

  const launchPlugin = useCallback(
    async (plugin: PluginRecord, actionId?: string | null) => {
      const r = latest.current;
      if (!isEnabled(plugin)) {
        r.showStatus(tr(`插件「${pluginName(plugin)}」当前已停用`, `The plug-in “${pluginName(plugin)}” is disabled`));
        return;
      }
      if (actionId && cliActionOf(plugin, actionId)) {
        const selected = r.selectedAssets.map((row) => row.id);
        const open = itemOf(r.detail);
        void requestCli({
          plugin,
          actionId,
          assetId: selected[0] ?? open?.id ?? null,
          assetIds: selected.length > 0 ? selected : open ? [open.id] : null,
        });
        return;
      }
      const main = mainOf(plugin);
      if (!main || main.url === "") return;
      if (main.serviceMode) {
        setService((previous) => ({ plugin, payload: { actionId: actionId ?? null }, nonce: (previous?.nonce ?? 0) + 1 }));
        return;
      }
      if (r.native ?? isNativeShell()) {
        const opened = await r.api.openPluginWindow(pluginId(plugin), r.theme).catch(() => false);
        if (opened) return;
      }
      setFloating(plugin);
    },
    [requestCli],
  );

  useEffect(() => {
    let cancelled = false;
    const stops: Array<() => void> = [];
    const on = (name: string, handle: (payload: JsonObject) => void) =>
      void listenEvent<unknown>(name, (payload) => {
        if (!cancelled) handle(typeof payload === "object" && payload !== null ? (payload as JsonObject) : {});
      }).then((stop) => (cancelled ? stop() : stops.push(stop)));
    on(VAULT_EVENTS.pluginNotify, (payload) => {
      if (typeof payload.message === "string") latest.current.showStatus(payload.message);
      void refreshPlugins();
    });
    on(VAULT_EVENTS.pluginDevReloaded, (payload) => {
      setDevReloads((n) => n + 1);
      void refreshPlugins();
      latest.current.showStatus(tr(`开发插件 [${String(payload.plugin_id ?? "")}] 检测到文件变动，已自动热重载`, `Development plug-in [${String(payload.plugin_id ?? "")}] changed on disk and was reloaded`));
    });
    on(VAULT_EVENTS.pluginCliRequest, (payload) => {
      const plugin = pluginsRef.current.find((p) => pluginId(p) === payload.plugin_id);
      if (!plugin) return;
      const assetIds = Array.isArray(payload.asset_ids)
        ? payload.asset_ids.filter((id): id is string => typeof id === "string" && id.trim() !== "")
        : null;
      const params = payload.action_params;
      void requestCli({
        plugin,
        actionId: String(payload.action_id ?? ""),
        assetId: typeof payload.asset_id === "string" ? payload.asset_id : null,
        assetIds,
        actionParams: typeof params === "object" && params !== null && !Array.isArray(params) ? (params as JsonObject) : null,
      });
    });
    return () => {
      cancelled = true;
      for (const stop of stops) stop();
    };
  }, [refreshPlugins, requestCli]);

  const openCenter = () => setShowPluginCenter(true);
  useMenuActions(
    { "menu:plugins:center": openCenter, "menu:plugins:install": openCenter, "menu:plugins:link_dev": openCenter },
    (id) => {
      if (!id.startsWith("menu:plugin:open:")) return false;
      const plugin = pluginsRef.current.find((p) => pluginId(p) === id.slice("menu:plugin:open:".length));
      if (plugin) void launchPlugin(plugin);
      return true;
    },
  );

  const pluginMenuEntries = useCallback(
    (asset: AssetListItem, multi: boolean): ActionMenuEntry[] =>
      contextMenuItems(pluginsRef.current, cliTools, asset, multi).map((item) => ({
        id: item.id,
        label: `${item.cli ? ">_" : "🧩"} ${item.label}`,
        onClick: () => void launchPlugin(item.plugin, item.entryId),
      })),
    [cliTools, launchPlugin],
  );

  const quickCommands = useMemo<PluginQuickCommand[]>(
    () =>
      quickCommandItems(plugins, cliTools).map((item) => ({
        id: item.id,
        title: item.title,
        pluginName: item.pluginName,
        shortcut: item.shortcut,
        onRun: () => void launchPlugin(item.plugin, item.commandId),
      })),
    [plugins, cliTools, launchPlugin],
  );

  const panelAsset = viewerAsset ?? root.selectedAssets[0] ?? null;
  const inspectorPanels = useMemo(() => inspectorPanelsFor(plugins, panelAsset), [plugins, panelAsset]);

  return {
    plugins,
    enabledPluginCount: plugins.filter(isEnabled).length,
    cliTools,
    logs,
    showPluginCenter,
    setShowPluginCenter,
    refreshPlugins,
    togglePlugin,
    uninstallPlugin,
    launchPlugin,
    requestCli,
    approval,
    devReloads,
    floating,
    closeFloating: () => setFloating(null),
    service,
    canvas,
    setCanvas,
    pluginMenuEntries,
    quickCommands,
    inspectorPanels,
    rpcPort: typeof root.overview?.rpc_port === "number" ? root.overview.rpc_port : 0,
  };
}

export type PluginHost = ReturnType<typeof usePluginHost>;
