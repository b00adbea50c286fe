import { useEffect, useRef } from "react";
import { listenEvent } from "../bridge/events.ts";
import { CHATGPT_EXPORT_MODAL, VAULT_EVENTS } from "./eventNames.ts";

/** Quiet period after the last "vault://assets-updated" of a burst before re-reading. */
export const ASSETS_UPDATED_QUIET_MS = 250;

export interface VaultEventsOptions {
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusAssetId?: string | null): Promise<unknown>;
  setSelectedId(assetId: string): void;
  setShowChatGptExport(open: boolean): void;
  showStatus(message: string): void;
}

function nonEmptyText(payload: unknown): string | null {
  return typeof payload === "string" && payload !== "" ? payload : null;
}

/**
 * The root's subscription to the vault events it handles itself. A burst of
 * "vault://assets-updated" becomes one overview read and one list read, after
 * the quiet period, focusing the asset named by the burst's last event.
 */
export function useVaultEvents({
  refreshOverview,
  refreshAssets,
  setSelectedId,
  setShowChatGptExport,
  showStatus,
}: VaultEventsOptions): void {
  // Read through a reference so a new list callback needs no new subscription.
  const refreshAssetsRef = useRef(refreshAssets);
  refreshAssetsRef.current = refreshAssets;

  useEffect(() => {
    let cancelled = false;
    let quietTimer: ReturnType<typeof setTimeout> | null = null;
    let pendingFocusId: string | null = null;
    const unsubscribers: Array<() => void> = [];

    const rereadAfterBurst = async () => {
      quietTimer = null;
      try {
        await refreshOverview();
      } catch {
        // The overview read reports its own failure; without it the list is not re-read.
        return;
      }
      if (cancelled) return;
      await refreshAssetsRef.current(pendingFocusId);
    };
    const startReread = () => {
      rereadAfterBurst().catch((error: unknown) => console.error("re-reading the vault failed", error));
    };

    const handlers: Record<string, (payload: unknown) => void> = {
      [VAULT_EVENTS.assetsUpdated]: (payload) => {
        pendingFocusId = nonEmptyText(payload);
        if (quietTimer !== null) clearTimeout(quietTimer);
        quietTimer = setTimeout(startReread, ASSETS_UPDATED_QUIET_MS);
      },
      [VAULT_EVENTS.editorAutosaved]: (payload) => {
        const message = nonEmptyText(payload);
        if (message !== null) showStatus(message);
      },
      [VAULT_EVENTS.pairRequested]: () => {
        // The overview read reports its own failure.
        refreshOverview().catch(() => {});
      },
      [VAULT_EVENTS.focusAsset]: (payload) => {
        const assetId = nonEmptyText(payload);
        if (assetId !== null) setSelectedId(assetId);
      },
      [VAULT_EVENTS.openModal]: (payload) => {
        if (payload === CHATGPT_EXPORT_MODAL) setShowChatGptExport(true);
      },
    };

    for (const [eventName, handle] of Object.entries(handlers)) {
      void listenEvent(eventName, (payload) => {
        if (!cancelled) handle(payload);
      }).then((unsubscribe) => {
        if (cancelled) unsubscribe();
        else unsubscribers.push(unsubscribe);
      });
    }

    return () => {
      cancelled = true;
      if (quietTimer !== null) clearTimeout(quietTimer);
      for (const unsubscribe of unsubscribers) unsubscribe();
    };
  }, [refreshOverview, setSelectedId, setShowChatGptExport, showStatus]);
}
