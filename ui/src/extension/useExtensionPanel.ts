import { useCallback, useMemo, useRef, useState } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type {
  DiscoveredResource,
  ExtensionDiagnosisResult,
  ExtensionHubStatus,
  IngestDiscoveredResult,
  InstallHelpOutcome,
  PendingPairView,
  ProjectRecord,
  VaultOverviewState,
} from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { busyWhile } from "../notices/busyWork.ts";
import type { Scope } from "../workspace/scope.ts";
import { provisionalStatus } from "./extensionModel.ts";
import { tr } from "../i18n/language.ts";

export type ExtensionApi = Pick<
  NativeApi,
  | "testExtensionConnection"
  | "repairExtensionBundle"
  | "extensionInstallHelp"
  | "openExtensionFolder"
  | "respondPairRequest"
  | "revokeExtension"
  | "ingestDiscoveredResource"
  | "dismissDiscoveredResource"
  | "clearDiscoveredResources"
  | "locateInConversation"
>;

/** The root's copy of the hub's answers, kept by the service reads. */
export interface HubData {
  hubStatus: ExtensionHubStatus | null;
  discovered: DiscoveredResource[];
  reloadHub(): Promise<unknown>;
  setHubStatus(status: ExtensionHubStatus): void;
  setDiscovered(entries: DiscoveredResource[]): void;
}

export interface ExtensionRoot {
  api: ExtensionApi;
  hub: HubData;
  /** Empty until the first overview has been read. */
  overview: Partial<VaultOverviewState>;
  storeOverview(next: VaultOverviewState): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
  selectScope(scope: Scope): void;
  setSelectedId(id: string | null): void;
  /** Started after a successful install help: watches for the extension coming online. */
  startExtensionPoll?(): void;
}

/** What the extension view receives from the root, wherever it is drawn. */
export interface ExtensionPanel {
  status: ExtensionHubStatus;
  discovered: DiscoveredResource[];
  projects: ProjectRecord[];
  diagnosis: ExtensionDiagnosisResult | null;
  diagnosing: boolean;
  repairing: boolean;
  onRefreshStatus(): Promise<unknown>;
  onRunDiagnosis(): Promise<ExtensionDiagnosisResult>;
  onRepairBundle(): Promise<void>;
  onInstallHelp(browserId: string | null): Promise<InstallHelpOutcome>;
  onOpenExtensionFolder(): Promise<unknown>;
  onApprovePair(request: PendingPairView, nonce: string): Promise<void>;
  onRejectPair(request: PendingPairView, nonce: string): Promise<void>;
  onIngestDiscovered(id: string, projectId: string | null): Promise<IngestDiscoveredResult>;
  onBatchIngestDiscovered(ids: string[], projectId: string | null): Promise<number>;
  onDismissDiscovered(id: string): Promise<void>;
  onClearDiscovered(includeIngested?: boolean): Promise<void>;
  onJumpToAsset(id: string): void;
  onOpenExternalUrl(url: string): Promise<unknown>;
  /** Drawn inside the preferences only. */
  onRevokeExtension(extensionId: string): Promise<void>;
  automationRuleCount: number;
}

const ignore = () => {};

/** Scrolls the gallery card of `id` into view once it is drawn. */
function scrollCardIntoView(id: string) {
  requestAnimationFrame(() => {
    const selector = `[data-asset-id="${typeof CSS !== "undefined" && CSS.escape ? CSS.escape(id) : id}"]`;
    document.querySelector(selector)?.scrollIntoView?.({ block: "nearest" });
  });
}

/**
 * The root's state and callbacks behind the browser-extension view and the pairing dialog:
 * the last diagnosis with its busy flags, and one callback per action of the view.
 */
export function useExtensionPanel(root: ExtensionRoot) {
  const [diagnosis, setDiagnosis] = useState<ExtensionDiagnosisResult | null>(null);
  const [diagnosing, setDiagnosing] = useState(false);
  const [repairing, setRepairing] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);
  const ref = useRef(root);
  ref.current = root;

  const callbacks = useMemo(() => {
    const r = () => ref.current;
    const refresh = () => r().hub.reloadHub().catch(ignore);
    const afterSave = async (focusId: string | null) => {
      await r().refreshOverview().catch(ignore);
      await r().refreshAssets(focusId).catch(ignore);
    };
    const respond = async (nonce: string, approve: boolean) => {
      r().storeOverview(await r().api.respondPairRequest(nonce, approve));
      await refresh();
    };
    return {
      onRefreshStatus: refresh,
      async onRunDiagnosis() {
        setDiagnosing(true);
        try {
          const result = await r().api.testExtensionConnection();
          setDiagnosis(result);
          await refresh();
          return result;
        } finally {
          setDiagnosing(false);
        }
      },
      async onRepairBundle() {
        setRepairing(true);
        try {
          r().hub.setHubStatus(await r().api.repairExtensionBundle());
          r().showStatus(tr("✓ 已同步最新版浏览器扩展到本地目录", "✓ The newest browser extension is in the local folder"));
        } catch (failure) {
          r().showStatus(tr(`修复扩展目录失败：${describeError(failure)}`, `Repairing the extension folder failed: ${describeError(failure)}`));
        } finally {
          setRepairing(false);
        }
      },
      async onInstallHelp(browserId: string | null) {
        const result = await r().api.extensionInstallHelp(browserId);
        // The message says the folder's path was copied; with a fallback the view copies the
        // extensions page's address instead, which the fallback note asks for.
        const folder = result.extension_dir;
        if (folder && !result.fallback_reason) await navigator.clipboard?.writeText(folder).catch(ignore);
        r().startExtensionPoll?.();
        r().showStatus(tr(`已在文件管理器中定位扩展目录并打开 ${result.browser_name} 扩展页（路径已复制）`, `Showed the extension folder in the file manager and opened the ${result.browser_name} extensions page (path copied)`));
        return result;
      },
      onOpenExtensionFolder: () => r().api.openExtensionFolder(),
      async onApprovePair(_request: PendingPairView, nonce: string) {
        await respond(nonce, true);
        r().showStatus(tr("✓ 浏览器副驾配对成功！", "✓ The Browser Copilot is paired!"));
      },
      async onRejectPair(_request: PendingPairView, nonce: string) {
        await respond(nonce, false);
        r().showStatus(tr("已拒绝该连接请求", "Connection request refused"));
      },
      async onIngestDiscovered(id: string, projectId: string | null) {
        let outcome: IngestDiscoveredResult;
        try {
          outcome = await busyWhile("正在下载原文件并入库…", r().api.ingestDiscoveredResource({ discoveredId: id, projectId }));
        } catch (failure) {
          r().showStatus(tr(`入库失败：${describeError(failure)}`, `Adding failed: ${describeError(failure)}`));
          throw failure;
        }
        await refresh();
        if (outcome.status === "ingested") {
          await afterSave(outcome.asset_id || null);
          r().showStatus(tr("✓ 已从浏览器发现箱无损入库", "✓ Saved losslessly from the browser finds"));
        } else {
          r().showStatus(tr("已下发给浏览器副驾代为拉取原文件，稍候自动入库…", "Asked the Browser Copilot to fetch the original: it is added shortly…"));
        }
        return outcome;
      },
      async onBatchIngestDiscovered(ids: string[], projectId: string | null) {
        let saved = 0;
        for (const [i, id] of ids.entries()) {
          try {
            await busyWhile(`正在下载并入库 ${i + 1} / ${ids.length}…`, r().api.ingestDiscoveredResource({ discoveredId: id, projectId }));
            saved += 1;
          } catch {
            // counted as not saved; the rest of the batch goes on
          }
        }
        await refresh();
        await afterSave(null);
        r().showStatus(tr(`已处理 ${saved}/${ids.length} 条浏览器发现资源`, `Handled ${saved}/${ids.length} browser finds`));
        return saved;
      },
      async onDismissDiscovered(id: string) {
        r().hub.setDiscovered(await r().api.dismissDiscoveredResource(id));
      },
      async onClearDiscovered(includeIngested = false) {
        r().hub.setDiscovered(await r().api.clearDiscoveredResources(includeIngested));
        r().showStatus(tr("已清空发现箱条目", "Cleared the finds"));
      },
      onJumpToAsset(id: string) {
        r().selectScope({ mode: "all" });
        r().setSelectedId(id);
        scrollCardIntoView(id);
      },
      onOpenExternalUrl: (url: string) => r().api.locateInConversation(url),
      async onRevokeExtension(extensionId: string) {
        r().storeOverview(await r().api.revokeExtension(extensionId));
        await refresh();
      },
    };
  }, []);

  /** The pairing dialog's answers: the overview is replaced, approval also closes the setup card. */
  const respondFromDialog = useCallback(async (nonce: string, approve: boolean) => {
    const r = ref.current;
    try {
      r.storeOverview(await r.api.respondPairRequest(nonce, approve));
    } catch (failure) {
      r.showStatus(tr(`处理配对请求失败：${describeError(failure)}`, `Handling the pairing request failed: ${describeError(failure)}`));
      return;
    }
    if (approve) setSetupOpen(false);
    r.showStatus(approve ? tr("✓ 浏览器副驾已信任并成功连接！", "✓ The Browser Copilot is trusted and connected!") : tr("已拒绝该浏览器扩展连接请求", "The browser extension's connection request was refused"));
    await r.hub.reloadHub().catch(ignore);
  }, []);

  const { hub, overview } = root;
  const status = useMemo(
    () => hub.hubStatus ?? provisionalStatus(overview, hub.discovered),
    [hub.hubStatus, hub.discovered, overview],
  );
  const panel: ExtensionPanel = {
    status,
    discovered: hub.discovered,
    projects: overview.projects ?? [],
    diagnosis,
    diagnosing,
    repairing,
    automationRuleCount: overview.automation?.rules.length ?? 0,
    ...callbacks,
  };
  return { panel, respondFromDialog, setupOpen, setSetupOpen };
}
