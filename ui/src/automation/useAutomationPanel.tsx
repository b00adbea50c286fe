import { lazy, Suspense, useCallback, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { AutomationConfig, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { tr } from "../i18n/language.ts";
import type { AutomationTab } from "./AutomationPanel.tsx";

const AutomationPanel = lazy(() => import("./AutomationPanel.tsx"));

const DEFAULT_CONFIG: AutomationConfig = { auto_tag: true, auto_categorize: true, rules: [] };

/** What the automation panel uses of the main window. */
export interface AutomationRoot {
  overview: VaultOverviewState | null;
  /** The project the current tab shows, when its scope is a project. */
  activeProjectId: string | null;
  /** The gallery's selection; the card merely in focus is no selection of targets. */
  multiSelection: readonly string[];
  showStatus(message: string, options?: { undoable?: boolean }): void;
  storeOverview(next: VaultOverviewState): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
}

/**
 * The automation panel with its openers: the sidebar and the palette open it on the presets
 * (and make that the tab the other openers use from then on); the menu and the other shortcuts
 * open it on the tab last chosen, the routing one at first.
 */
export function useAutomationPanel(root: AutomationRoot) {
  const [tab, setTab] = useState<AutomationTab | null>(null);
  const lastTab = useRef<AutomationTab>("routing");

  const openPresets = useCallback(() => {
    lastTab.current = "presets";
    setTab("presets");
  }, []);
  const openLast = useCallback(() => setTab(lastTab.current), []);
  const close = useCallback(() => setTab(null), []);

  const { showStatus } = root;
  const saveConfig = async (config: AutomationConfig) => {
    try {
      root.storeOverview(await bridgeApi.saveAutomationConfig(config));
      showStatus(tr("自动化规则已保存并实时生效", "Automation rules saved and in effect"));
    } catch (failure) {
      showStatus(tr(`保存自动化规则失败：${describeError(failure)}`, `Saving the automation rules failed: ${describeError(failure)}`));
    }
  };
  const runAutoOrganizeAll = async () => {
    try {
      const changed = await bridgeApi.runAutoOrganizeAll();
      await root.refreshOverview().catch(() => {});
      await root.refreshAssets().catch(() => {});
      showStatus(tr(`智能整理完成：已更新并归档 ${changed} 项资产`, `Organised: ${changed} assets updated and filed`));
    } catch (failure) {
      showStatus(tr(`智能整理失败：${describeError(failure)}`, `Organising failed: ${describeError(failure)}`));
    }
  };
  const refreshVault = async () => {
    await root.refreshOverview().catch(() => {});
    await root.refreshAssets().catch(() => {});
  };

  const view = tab !== null && (
    <Suspense fallback={null}>
      <AutomationPanel
        config={root.overview?.automation ?? DEFAULT_CONFIG}
        projects={root.overview?.projects ?? []}
        categories={root.overview?.categories ?? []}
        initialTab={tab}
        activeProjectId={root.activeProjectId}
        selectedAssetIds={root.multiSelection}
        onSaveConfig={saveConfig}
        onRunAutoOrganizeAll={runAutoOrganizeAll}
        onNotify={showStatus}
        onRefreshVault={refreshVault}
        onClose={close}
      />
    </Suspense>
  );

  return { view, open: tab !== null, openPresets, openLast };
}
