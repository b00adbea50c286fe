import { useCallback, useEffect, useRef, useState } from "react";
import { listenEvent } from "../bridge/events.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type {
  AppUpdateStatus,
  BrevonixAccountResponse,
  ComputeGatewayConfigView,
  DiscoveredResource,
  ExtensionHubStatus,
  JsonObject,
  KavrinoAccountSnapshot,
  McpHubStatus,
  WatchFolderRule,
  WhisperStatus,
} from "../bridge/records.ts";
import { ACCOUNT_UPDATED_EVENT, APP_UPDATE_PROGRESS_EVENT, VAULT_EVENTS } from "../events/eventNames.ts";
import { readStoredJson, STORAGE_KEYS } from "../prefs/storage.ts";
import { afterNextPaint } from "../workspace/afterPaint.ts";

export const UPDATE_CHECK_DELAY_MS = 3200;

type ServiceApi = Pick<
  NativeApi,
  | "listWatchFolders"
  | "checkAppUpdate"
  | "getExtensionHubStatus"
  | "listDiscoveredResources"
  | "getMcpHubStatus"
  | "getWhisperStatus"
  | "setClipboardWatchEnabled"
  | "getComputeGatewayConfig"
  | "fetchKavrinoSnapshot"
  | "getAccountSummary"
  | "checkClipboardOnReady"
>;


export interface ServiceStatus {
  watchFolders: WatchFolderRule[];
  updateStatus: AppUpdateStatus | null;
  updateProgress: unknown;
  hubStatus: ExtensionHubStatus | null;
  discovered: DiscoveredResource[];
  mcpStatus: McpHubStatus | null;
  mcpLoading: boolean;
  whisperStatus: WhisperStatus | null;
  gatewayConfig: ComputeGatewayConfigView | null;
  cloudSnapshot: KavrinoAccountSnapshot | null;
  account: BrevonixAccountResponse | null;
}

const ignore = () => {};
const arrayOf = <T,>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

/**
 * The reads the root makes at start and once a vault is configured, and the
 * service events it follows. Every failure here is ignored: the area stays empty.
 */
/** Notices the root draws for events this hook subscribes to. */
export interface ServiceEventHandlers {
  onWatchFolderIncoming(payload: JsonObject): void;
  onMediaTaskProgress(payload: unknown): void;
  onClipboardCandidate(payload: unknown): void;
  /** Another account than before is signed in (through the browser or a link). */
  onAccountSignedIn?(message: string): void;
}

/** `vaultReady`: a vault is configured and its first page has been read. */
export function useStartupServices(
  api: ServiceApi,
  vaultReady: boolean,
  refreshOverview: () => Promise<unknown>,
  handlers: ServiceEventHandlers,
) {
  const [status, setStatus] = useState<ServiceStatus>({
    watchFolders: [],
    updateStatus: null,
    updateProgress: null,
    hubStatus: null,
    discovered: [],
    mcpStatus: null,
    mcpLoading: false,
    whisperStatus: null,
    gatewayConfig: null,
    cloudSnapshot: null,
    account: null,
  });
  const patch = (next: Partial<ServiceStatus>) => setStatus((prev) => ({ ...prev, ...next }));
  const refreshOverviewRef = useRef(refreshOverview);
  refreshOverviewRef.current = refreshOverview;
  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;
  // The user id of the account last kept, to tell a new sign-in from a refresh.
  const accountUserId = useRef<string | null>(null);

  /**
   * Keeps an account answer: the summary, the settings view it carries, and the snapshot's
   * connection and balance, which follow the account.
   */
  const adoptAccount = useCallback((account: BrevonixAccountResponse | null) => {
    // An answer without a summary (none at all) changes nothing.
    const summary = account?.summary;
    if (!account || !summary) return;
    accountUserId.current = summary.user?.id ?? null;
    setStatus((prev) => {
      const snapshot = prev.cloudSnapshot;
      return {
        ...prev,
        account,
        gatewayConfig: account.gateway ?? prev.gatewayConfig,
        cloudSnapshot: snapshot
          ? {
              ...snapshot,
              connected: summary.connected,
              base_url: summary.base_url !== "" ? summary.base_url : snapshot.base_url,
              balance: summary.connected ? summary.credits : 0,
              status_note: summary.status_note ?? snapshot.status_note,
            }
          : snapshot,
      };
    });
  }, []);

  // On mount: watched folders, update progress and the delayed update check. The reads start
  // once the first screen is painted: nothing they answer is on it.
  useEffect(() => {
    let cancelled = false;
    const cancelRead = afterNextPaint(() => {
      api.listWatchFolders().then((rows) => !cancelled && patch({ watchFolders: arrayOf(rows) }), ignore);
    });
    const off = listenEvent(APP_UPDATE_PROGRESS_EVENT, (payload) => !cancelled && patch({ updateProgress: payload }));
    const offWatch = listenEvent(VAULT_EVENTS.watchFolderIncoming, (payload) => {
      const files = (payload as JsonObject | null)?.files;
      if (!cancelled && Array.isArray(files) && files.length > 0) handlersRef.current.onWatchFolderIncoming(payload as JsonObject);
    });
    const timer = setTimeout(() => {
      api.checkAppUpdate().then((result) => !cancelled && patch({ updateStatus: result }), ignore);
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      cancelled = true;
      cancelRead();
      clearTimeout(timer);
      void off.then((unsubscribe) => unsubscribe());
      void offWatch.then((unsubscribe) => unsubscribe());
    };
  }, [api]);

  /** Re-reads the extension hub's status and discovered resources together; failures keep what is shown. */
  const reloadHub = useCallback(
    () =>
      Promise.all([api.getExtensionHubStatus(), api.listDiscoveredResources()]).then(
        ([hub, discovered]) => patch({ hubStatus: hub, discovered: arrayOf(discovered) }),
        ignore,
      ),
    [api],
  );

  // Once a vault is ready: the service reads and the service events.
  useEffect(() => {
    if (!vaultReady) return;
    let cancelled = false;
    const guard =
      <T,>(apply: (value: T) => void) =>
      (value: T) => {
        if (!cancelled) apply(value);
      };
    const readHub = () =>
      Promise.all([api.getExtensionHubStatus(), api.listDiscoveredResources()]).then(
        guard(([hub, discovered]) => patch({ hubStatus: hub, discovered: arrayOf(discovered) })),
        ignore,
      );
    // Every agent call announces itself, and a status build probes the agent clients' programs:
    // calls that come while a read runs are answered by one more read once it ends.
    let mcpRead: Promise<void> | null = null;
    let mcpAgain = false;
    const readMcp = (): Promise<void> => {
      if (mcpRead) {
        mcpAgain = true;
        return mcpRead;
      }
      patch({ mcpLoading: true });
      mcpRead = api
        .getMcpHubStatus()
        .then(
          guard((mcp) => patch({ mcpStatus: mcp, mcpLoading: false })),
          guard(() => patch({ mcpLoading: false })),
        )
        .finally(() => {
          mcpRead = null;
          if (mcpAgain && !cancelled) {
            mcpAgain = false;
            void readMcp();
          }
        });
      return mcpRead;
    };
    const handlers: Array<[string, (payload: unknown) => void]> = [
      [VAULT_EVENTS.extensionStatusChanged, () => void readHub().then(() => refreshOverviewRef.current().catch(ignore))],
      [VAULT_EVENTS.discoveredUpdated, () => void readHub()],
      [VAULT_EVENTS.mcpCallEvent, () => void readMcp()],
      [VAULT_EVENTS.mediaTaskProgress, (payload) => handlersRef.current.onMediaTaskProgress(payload)],
      [VAULT_EVENTS.clipboardCandidate, (payload) => handlersRef.current.onClipboardCandidate(payload)],
      [
        ACCOUNT_UPDATED_EVENT,
        (payload) => {
          const before = accountUserId.current;
          if ((payload as JsonObject | null)?.connected !== true) accountUserId.current = null;
          api.getAccountSummary().then(
            guard((account) => {
              adoptAccount(account);
              const { connected, user } = account?.summary ?? {};
              if (connected && user && user.id !== before)
                handlersRef.current.onAccountSignedIn?.(`✓ 已登录翠隼账号：${user.name || user.email || "Kavrino 用户"}`);
            }),
            ignore,
          );
          api.fetchKavrinoSnapshot().then(guard((snapshot) => patch({ cloudSnapshot: snapshot })), ignore);
        },
      ],
    ];
    const subscriptions = Promise.all(
      handlers.map(([name, handle]) => listenEvent(name, (payload) => !cancelled && handle(payload))),
    );
    void subscriptions.then((unsubscribers) => {
      if (cancelled) for (const unsubscribe of unsubscribers) unsubscribe();
    });
    // The reads after the first screen's paint, as above; the clipboard is looked at after its
    // watch is set, once the events are followed.
    const cancelReads = afterNextPaint(() => {
      void readHub();
      void readMcp();
      api.getWhisperStatus().then(guard((whisper) => patch({ whisperStatus: whisper })), ignore);
      api.setClipboardWatchEnabled(readStoredJson<unknown>(STORAGE_KEYS.clipboardWatch, true) !== false).catch(ignore);
      api.getComputeGatewayConfig().then(guard((config) => patch({ gatewayConfig: config })), ignore);
      api.fetchKavrinoSnapshot().then(guard((snapshot) => patch({ cloudSnapshot: snapshot })), ignore);
      api.getAccountSummary().then(guard(adoptAccount), ignore);
      void subscriptions.then(() => {
        if (!cancelled) api.checkClipboardOnReady().catch(ignore);
      });
    });
    return () => {
      cancelled = true;
      cancelReads();
      void subscriptions.then((unsubscribers) => unsubscribers.forEach((unsubscribe) => unsubscribe()));
    };
  }, [api, vaultReady, adoptAccount]);

  /** Re-reads the assistant bridge's status; a failure keeps what is shown and reaches the caller. */
  const reloadMcp = useCallback(() => {
    patch({ mcpLoading: true });
    return api.getMcpHubStatus().then(
      (mcp) => patch({ mcpStatus: mcp, mcpLoading: false }),
      (failure: unknown) => {
        patch({ mcpLoading: false });
        throw failure;
      },
    );
  }, [api]);

  const setWatchFolders = useCallback((rules: WatchFolderRule[]) => patch({ watchFolders: arrayOf(rules) }), []);
  const setHubStatus = useCallback((hubStatus: ExtensionHubStatus) => patch({ hubStatus }), []);
  const setDiscovered = useCallback((entries: DiscoveredResource[]) => patch({ discovered: arrayOf(entries) }), []);
  /** What the model-channel centre read: the gateway settings and, when it has one, the snapshot. */
  const setCloud = useCallback(
    (gatewayConfig: ComputeGatewayConfigView, cloudSnapshot: KavrinoAccountSnapshot | null) =>
      patch(cloudSnapshot ? { gatewayConfig, cloudSnapshot } : { gatewayConfig }),
    [],
  );
  /** Re-reads the account; a failure keeps what is shown. */
  const refreshAccount = useCallback(() => api.getAccountSummary().then(adoptAccount, ignore), [api, adoptAccount]);
  const setMcpStatus = useCallback((mcpStatus: McpHubStatus) => patch({ mcpStatus }), []);
  return {
    ...status,
    reloadHub,
    reloadMcp,
    setWatchFolders,
    setHubStatus,
    setDiscovered,
    setCloud,
    setAccount: adoptAccount,
    refreshAccount,
    setMcpStatus,
  };
}
