import { useCallback, useState, type ReactNode } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { exportDiagnosticBundle } from "./diagnosticExport.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import type { McpHubStatus, VaultOverviewState } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { useMenuActions } from "../events/useMenuActions.ts";
import type { LayoutState } from "../layout/useLayoutState.ts";
import { busyWhile } from "../notices/busyWork.ts";
import type { InterfacePreferences } from "./preferences.ts";
import { PreferencesModal, type PreferenceTab } from "./PreferencesModal.tsx";
import { readStoredJson, STORAGE_KEYS, writeStoredJson } from "./storage.ts";
import { tr } from "../i18n/language.ts";

/** The clipboard-sense switch shared by the preferences and the welcome tour. */
export function useClipboardWatch(showStatus: (message: string) => void) {
  const [enabled, setEnabled] = useState(() => readStoredJson<unknown>(STORAGE_KEYS.clipboardWatch, true) !== false);
  const toggle = useCallback(
    (next: boolean) => {
      setEnabled(next);
      writeStoredJson(STORAGE_KEYS.clipboardWatch, next);
      bridgeApi.setClipboardWatchEnabled(next).then(
        () => showStatus(next ? tr("已开启剪贴板温和感知", "Clipboard offers are on") : tr("已关闭剪贴板感知", "Clipboard offers are off")),
        (failure: unknown) => showStatus(tr(`设置剪贴板感知失败：${describeError(failure)}`, `Setting clipboard offers failed: ${describeError(failure)}`)),
      );
    },
    [showStatus],
  );
  return { enabled, toggle };
}

export interface PreferencesHostRoot {
  overview: VaultOverviewState;
  preferences: InterfacePreferences;
  updatePreferences(patch: Partial<InterfacePreferences>): void;
  layout: LayoutState;
  windowPinned: boolean;
  onToggleWindowPin: (() => void) | null;
  storeOverview(next: VaultOverviewState): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
  setSelectedId(id: string | null): void;
  switchVault(path: string): void;
  openExtensionHub(): void;
  installUpdate(): void;
  mcpHubStatus: McpHubStatus | null;
  clipboardWatch: { enabled: boolean; toggle(enabled: boolean): void };
  onRestartOnboarding(): void;
  onOpenAgentHub?(): void;
  /** The agent hub's content for the agent tab. */
  agentPanel?: ReactNode;
  /** The browser-extension panel (paired extensions, the automation rules) for the extension tab. */
  extensionPanel?: ReactNode;
  /** The account card for the general tab. */
  accountPanel?: ReactNode;
  onOpenPluginCenter?(): void;
  /** Re-reads the assistant bridge's status for its tab. */
  reloadAgentStatus?(): Promise<unknown>;
}

/** The preferences dialog's open state and what its buttons do in the workbench. */
export function usePreferencesHost() {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<PreferenceTab>("general");
  const show = useCallback((next: PreferenceTab) => {
    setTab(next);
    setOpen(true);
  }, []);
  const toggle = useCallback((next: PreferenceTab = "general") => {
    setTab(next);
    setOpen((o) => !o);
  }, []);
  const close = useCallback(() => setOpen(false), []);

  useMenuActions({
    "menu:app:preferences": () => show("general"),
    "menu:app:about": () => show("about"),
    "menu:library:check_health": () => show("performance"),
  });

  const render = (root: PreferencesHostRoot) => {
    const { showStatus } = root;
    const afterSampleChange = async ([count, next]: [number, VaultOverviewState], cleared: boolean) => {
      root.storeOverview(next);
      if (cleared) root.setSelectedId(null);
      await root.refreshAssets().catch(() => {});
      showStatus(cleared ? tr(`已清空 ${count} 项演示作品`, `Cleared ${count} samples`) : tr(`已载入 ${count} 项官方全模态演示样片`, `Loaded ${count} samples`));
    };
    const reportFailure = (what: string) => (failure: unknown) => {
      showStatus(tr(`${what}失败：${describeError(failure)}`, `${what} failed: ${describeError(failure)}`));
      throw failure;
    };
    return (
      <PreferencesModal
        open={open}
        initialTab={tab}
        prefs={root.preferences}
        overview={root.overview}
        viewLayout={root.layout.values.viewLayout}
        displayPrefs={root.layout.values.displayPrefs}
        collapseLineage={root.layout.values.collapseLineage}
        windowPinned={root.windowPinned}
        clipboardWatchEnabled={root.clipboardWatch.enabled}
        mcpHubStatus={root.mcpHubStatus}
        agentPanel={root.agentPanel}
        extensionPanel={root.extensionPanel}
        accountPanel={root.accountPanel}
        api={bridgeApi}
        onOpenPluginCenter={root.onOpenPluginCenter}
        onUpdatePrefs={root.updatePreferences}
        onChangeViewLayout={root.layout.changeLayout}
        onChangeDisplayPrefs={root.layout.patchDisplay}
        onToggleCollapseLineage={() => root.layout.set("collapseLineage", !root.layout.values.collapseLineage)}
        onToggleWindowPin={root.onToggleWindowPin}
        onSwitchVault={async () => {
          try {
            const chosen = await openFileDialog({ directory: true, title: tr("选择或新建资产库目录", "Choose or Create a Library Folder") });
            const path = Array.isArray(chosen) ? chosen[0] : chosen;
            if (path) root.switchVault(path);
          } catch (failure) {
            // The browser shell may have no folder dialog: say so instead of failing unseen.
            showStatus(tr(`打开资产库目录选择失败：${describeError(failure)}`, `The library folder dialog did not open: ${describeError(failure)}`));
          }
        }}
        onSelectRecentVault={root.switchVault}
        onRevealVaultInFinder={() =>
          void bridgeApi.openVaultInFinder().catch((failure: unknown) =>
            showStatus(tr(`打开资产库文件夹失败：${describeError(failure)}`, `Opening the library folder failed: ${describeError(failure)}`)),
          )
        }
        onSelectPreferredEditor={(appPath) =>
          bridgeApi.updateAppPreferences({ preferred_editor_app: appPath }).then(root.storeOverview, reportFailure(tr("设置外部编辑器", "Setting the editor")))
        }
        onOpenExtensionGuide={root.openExtensionHub}
        onRebuildIndex={() =>
          busyWhile("正在从磁盘重建资产索引…", bridgeApi.rebuildIndex()).then(async (count) => {
            await root.refreshOverview().catch(() => {});
            await root.refreshAssets().catch(() => {});
            showStatus(tr(`已从磁盘重建 ${count} 个资产索引`, `Rebuilt the index of ${count} assets from disk`));
          }, reportFailure(tr("重建索引", "Rebuilding the index")))
        }
        onCheckVaultHealth={() =>
          busyWhile("正在体检资产库并自动修复…", bridgeApi.checkVaultHealth(true)).then(async (report) => {
            if (Number(report.repaired_thumbnails ?? 0) > 0 || Number(report.repaired_index_count ?? 0) > 0) {
              await root.refreshOverview().catch(() => {});
              await root.refreshAssets().catch(() => {});
            }
            return report;
          }, reportFailure(tr("资产库体检", "The library check")))
        }
        onExportDiagnosticBundle={() => exportDiagnosticBundle({ api: bridgeApi, showStatus })}
        onSeedSampleProject={() => bridgeApi.seedSampleProject().then((r) => afterSampleChange(r, false), reportFailure(tr("载入演示样片", "Loading the samples")))}
        onClearSampleProject={() => bridgeApi.clearSampleProject().then((r) => afterSampleChange(r, true), reportFailure(tr("清空演示作品", "Clearing the samples")))}
        onToggleClipboardWatch={root.clipboardWatch.toggle}
        onRestartOnboarding={root.onRestartOnboarding}
        onOpenAgentHub={root.onOpenAgentHub}
        onRefreshAgentTab={() =>
          void root.reloadAgentStatus?.().catch((failure: unknown) =>
            showStatus(tr(`读取 AI 助手连接状态失败：${describeError(failure)}`, `Reading the assistant connection status failed: ${describeError(failure)}`)),
          )
        }
        onRefreshExtensionTab={() => {}}
        onCheckAppUpdate={async () => {
          const status = await bridgeApi.checkAppUpdate();
          return {
            available: status.available === true,
            latestVersion: typeof status.latest_version === "string" ? status.latest_version : null,
            error: typeof status.error === "string" ? describeError(status.error) : null,
          };
        }}
        onInstallAppUpdate={root.installUpdate}
        onClose={close}
      />
    );
  };

  return { open, tab, show, toggle, close, render };
}
