import { lazy, Suspense } from "react";
import type { ChatGptExportImportReport, JsonObject } from "../bridge/records.ts";
import { tr } from "../i18n/language.ts";
import type { ChatGptExportApi } from "./ChatGptExportModal.tsx";
import { completionStatus } from "./chatGptExport.ts";
import type { LocalFolders } from "../shell/localFolders.ts";
import { SpecialView } from "../shell/SpecialView.tsx";
import type { useLocalBrowserActions, useQuickCapture } from "./useIngestViews.ts";

const QuickCaptureModal = lazy(() => import("./QuickCaptureModal.tsx"));
const ChatGptExportModal = lazy(() => import("./ChatGptExportModal.tsx"));
const LocalFolderBrowserView = lazy(() => import("./LocalFolderBrowserView.tsx"));

/** The quick capture dialog while it is open; its module loads on first use. */
export function QuickCaptureHost({
  quickCapture,
  projects,
  defaultProjectId,
}: {
  quickCapture: ReturnType<typeof useQuickCapture>;
  projects: unknown;
  defaultProjectId: string | null;
}) {
  const { capture } = quickCapture;
  if (!capture) return null;
  return (
    <Suspense fallback={null}>
      <QuickCaptureModal
        projects={(Array.isArray(projects) ? (projects as JsonObject[]) : []).map((project) => ({
          id: String(project.id ?? ""),
          name: String(project.name ?? ""),
        }))}
        defaultProjectId={defaultProjectId}
        parent={capture.parent}
        initial={capture.initial}
        onSubmit={quickCapture.submit}
        onClose={quickCapture.close}
      />
    </Suspense>
  );
}

/**
 * The ChatGPT export dialog while it is open; its module loads on first use. A finished import
 * refreshes the overview and the gallery on its first new asset and says what it did.
 */
export function ChatGptExportHost({
  open,
  api,
  projects,
  defaultProjectId,
  root,
  onClose,
}: {
  open: boolean;
  api: ChatGptExportApi;
  projects: unknown;
  defaultProjectId: string | null;
  root: {
    refreshOverview(): Promise<unknown>;
    refreshAssets(focusId?: string | null): Promise<unknown>;
    showStatus(message: string): void;
  };
  onClose(): void;
}) {
  if (!open) return null;
  const imported = (report: ChatGptExportImportReport) => {
    const first = report.imported_asset_ids[0] ?? null;
    void root.refreshOverview().catch(() => {});
    void root.refreshAssets(first).catch(() => {});
    root.showStatus(completionStatus(report));
  };
  return (
    <Suspense fallback={null}>
      <ChatGptExportModal
        api={api}
        projects={(Array.isArray(projects) ? (projects as JsonObject[]) : []).map((project) => ({
          id: String(project.id ?? ""),
          name: String(project.name ?? tr("未命名项目", "Untitled project")),
          asset_count: typeof project.asset_count === "number" ? project.asset_count : 0,
        }))}
        defaultProjectId={defaultProjectId}
        onImported={imported}
        onClose={onClose}
      />
    </Suspense>
  );
}

/** The main area in the sidebar's local mode: the local-folder browser over the root's listing. */
export function LocalBrowserPane({
  folders,
  actions,
  onReveal,
  onBack,
  showStatus,
}: {
  folders: LocalFolders;
  actions: ReturnType<typeof useLocalBrowserActions>;
  onReveal(path: string): void;
  onBack(): void;
  showStatus(message: string): void;
}) {
  const current = folders.currentPath;
  return (
    <Suspense fallback={<SpecialView title="本地目录" />}>
      <LocalFolderBrowserView
        listing={folders.listing}
        loading={folders.loading}
        error={folders.error}
        showHidden={folders.showHidden}
        pinned={folders.pinned.some((entry) => entry.path === current)}
        watched={current !== null && actions.isWatched(current)}
        onToggleHidden={() => void folders.navigate(undefined, folders.toggleHidden())}
        onNavigate={(path) => void folders.navigate(path)}
        onRefresh={() => void folders.navigate()}
        onReveal={onReveal}
        onImport={actions.importFiles}
        onTogglePin={actions.togglePin}
        onToggleWatch={(path) => void actions.toggleWatch(path)}
        onBack={onBack}
        showStatus={showStatus}
      />
    </Suspense>
  );
}
