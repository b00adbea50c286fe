import { lazy, Suspense, useCallback, useState, type ReactNode } from "react";
import type { VaultOverviewState } from "../bridge/records.ts";

const SmartOrganizeModal = lazy(() => import("./SmartOrganizeModal.tsx"));
const ActionableAssistantDrawer = lazy(() => import("./ActionableAssistantDrawer.tsx"));

export interface OrganiseHost {
  /** The gallery's effective selection: the multi-selection, else the open asset, else the focused one. */
  selectedAssetIds: string[];
  /** The project of the current tab when it shows one. */
  activeProjectId: string | null;
  unassignedCount: number;
  refreshOverview(): Promise<unknown>;
  refreshAssets(): Promise<unknown>;
  storeOverview(next: VaultOverviewState): void;
  /** Shows the whole library with this search text. */
  applySearch(text: string): void;
  undo(): void;
  showStatus(text: string): void;
}

export interface OrganiseViews {
  openSmartOrganize(): void;
  openAssistant(seed?: string | null): void;
  /** The smart organise dialog or the assistant drawer is open (the root's Escape handling waits). */
  blocking: boolean;
  elements: ReactNode;
}

/** The smart organise dialog (mounted only while open) and the assistant drawer (kept once opened, so its plan stays). */
export function useOrganiseViews(host: OrganiseHost): OrganiseViews {
  const [smartOpen, setSmartOpen] = useState(false);
  const [drawer, setDrawer] = useState<{ open: boolean; seed: string | null; mounted: boolean }>({
    open: false,
    seed: null,
    mounted: false,
  });
  const openSmartOrganize = useCallback(() => setSmartOpen(true), []);
  const openAssistant = useCallback((seed?: string | null) => {
    const text = seed?.trim() ? seed.trim() : null;
    setDrawer({ open: true, seed: text, mounted: true });
  }, []);
  const closeDrawer = useCallback(() => setDrawer((d) => ({ ...d, open: false, seed: null })), []);
  const closeSmart = useCallback(() => setSmartOpen(false), []);
  const { refreshOverview, refreshAssets, showStatus } = host;

  const elements = (
    <>
      {smartOpen && (
        <Suspense fallback={null}>
          <SmartOrganizeModal
            selectedAssetIds={host.selectedAssetIds}
            unassignedCount={host.unassignedCount}
            onRefreshVault={() => Promise.all([refreshOverview().catch(() => {}), refreshAssets().catch(() => {})])}
            onNotify={showStatus}
            onClose={closeSmart}
          />
        </Suspense>
      )}
      {drawer.mounted && (
        <Suspense fallback={null}>
          <ActionableAssistantDrawer
            open={drawer.open}
            seedPrompt={drawer.seed}
            selectedAssetIds={host.selectedAssetIds}
            activeProjectId={host.activeProjectId}
            onClose={closeDrawer}
            onApplySearchDsl={(text) => {
              host.applySearch(text);
              closeDrawer();
              showStatus(`已应用自然语言筛选：${text}`);
            }}
            onOverviewUpdated={host.storeOverview}
            onRefreshAssets={async () => {
              await refreshOverview().catch(() => {});
              await refreshAssets().catch(() => {});
            }}
            onUndo={host.undo}
            onNotify={showStatus}
          />
        </Suspense>
      )}
    </>
  );
  return { openSmartOrganize, openAssistant, blocking: smartOpen || drawer.open, elements };
}
