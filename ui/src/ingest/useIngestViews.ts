import { useCallback, useMemo, useState } from "react";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { JsonObject } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { MEDIA_KIND_DESCRIPTORS, isMediaKind } from "../media/mediaKinds.ts";
import { pathLabel, type LocalFolders } from "../shell/localFolders.ts";
import type { CaptureParent } from "./QuickCaptureModal.tsx";
import type { CaptureRequest } from "./quickCapture.ts";
import { useImportHandlers, type ImportApi } from "./useImportHandlers.ts";
import { useImportProgress } from "./useImportProgress.ts";
import { tr } from "../i18n/language.ts";

interface RootRefresh {
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusAssetId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
}

export interface CaptureState {
  initial: { text: string } | null;
  parent: CaptureParent | null;
}

/** The quick capture dialog's open state and what storing a capture does at the root. */
export function useQuickCapture(
  api: Pick<NativeApi, "ingestTextArtifact">,
  root: RootRefresh & { resetMediaFilter(): void; markFirstAsset?(): void },
) {
  const [capture, setCapture] = useState<CaptureState | null>(null);
  const open = useCallback((text: string | null, parent: CaptureParent | null) => {
    // A paste while the dialog is open hands its text to the open dialog.
    setCapture((prev) => ({ initial: text === null ? (prev?.initial ?? null) : { text }, parent: prev ? prev.parent : parent }));
  }, []);
  const close = useCallback(() => setCapture(null), []);
  const submit = async (request: CaptureRequest) => {
    const result = await api.ingestTextArtifact(request);
    setCapture(null);
    root.resetMediaFilter();
    const assetId = typeof result?.asset_id === "string" ? result.asset_id : null;
    await root.refreshOverview().catch(() => {});
    await root.refreshAssets(assetId).catch(() => {});
    root.markFirstAsset?.();
    const label = isMediaKind(request.media_type) ? MEDIA_KIND_DESCRIPTORS[request.media_type].label : request.media_type;
    root.showStatus(tr(`已归档 ${label}「${request.title}」`, `Filed ${label} “${request.title}”`));
  };
  return { capture, open, close, submit };
}

/** What the local-folder browser asks of the root: importing files, pinning and watching folders. */
export function useLocalBrowserActions(
  api: Pick<NativeApi, "importLocalFiles" | "upsertWatchFolder" | "removeWatchFolder">,
  root: RootRefresh & {
    folders: LocalFolders;
    projectId: string | null;
    watchFolders: JsonObject[];
    setWatchFolders(rules: JsonObject[]): void;
  },
) {
  const importFiles = async (paths: string[]) => {
    try {
      const count = await api.importLocalFiles({ paths, projectId: root.projectId });
      await root.refreshOverview().catch(() => {});
      await root.refreshAssets().catch(() => {});
      root.showStatus(tr(`已导入 ${count} 个本地文件到翠隼资产库（点击左侧「素材库」即可整理）`, `Imported ${count} local files into the library (open “Library” on the left to sort them)`));
    } catch (failure) {
      // An import goes on past a file it cannot take: what it did import is shown all the same.
      await root.refreshOverview().catch(() => {});
      await root.refreshAssets().catch(() => {});
      root.showStatus(tr(`导入本地文件失败：${describeError(failure)}`, `Importing the local files failed: ${describeError(failure)}`));
    }
  };

  const togglePin = (rawPath: string) => {
    const path = rawPath.trim();
    if (path === "") return;
    if (root.folders.pinned.some((entry) => entry.path === path)) {
      root.folders.removePinned(path);
      root.showStatus(tr("已取消固定该目录", "Folder unpinned"));
    } else {
      root.folders.addPinned(path);
      root.showStatus(tr(`已固定目录到左侧：${pathLabel(path)}`, `Pinned to the sidebar: ${pathLabel(path)}`));
    }
  };

  const enabledRule = (path: string) =>
    root.watchFolders.find((rule) => rule.enabled !== false && rule.path === path) ?? null;

  const toggleWatch = async (rawPath: string) => {
    const path = rawPath.trim();
    if (path === "") return;
    const rule = enabledRule(path);
    try {
      if (rule) {
        root.setWatchFolders(await api.removeWatchFolder(String(rule.id)));
        root.showStatus(tr(`已关闭中转目录监听：${String(rule.label ?? pathLabel(path))}`, `Stopped watching the drop folder: ${String(rule.label ?? pathLabel(path))}`));
      } else {
        const label = pathLabel(path);
        root.setWatchFolders(
          await api.upsertWatchFolder({ path, label, enabled: true, defaultProjectId: null, autoTrashSource: false }),
        );
        root.showStatus(tr(`已开启智能中转监听「${label}」：新文件落盘时将在底部浮窗提醒一键归档`, `Watching the drop folder “${label}”: new files are offered for filing at the bottom`));
      }
    } catch (failure) {
      root.showStatus(tr(`设置中转目录失败：${describeError(failure)}`, `Setting the drop folder failed: ${describeError(failure)}`));
    }
  };

  return { importFiles, togglePin, toggleWatch, isWatched: (path: string) => enabledRule(path) !== null };
}

const noticeFolder = (notice: JsonObject) => String(notice.folder_id ?? notice.folder_path ?? "");
const noticePaths = (notice: JsonObject) =>
  (Array.isArray(notice.files) ? (notice.files as JsonObject[]) : []).map((file) => String(file.path ?? ""));

/**
 * The announcement of one folder joins the queue: a folder already waiting gets the new files
 * added to its notice (each announcement lists only the files new since the last one), another
 * folder waits behind it, so no announcement of a pass is lost.
 */
export function queueWatchNotice(queue: JsonObject[], next: JsonObject): JsonObject[] {
  const at = queue.findIndex((notice) => noticeFolder(notice) === noticeFolder(next));
  const waiting = queue[at];
  if (!waiting) return [...queue, next];
  const known = new Set(noticePaths(waiting));
  const earlier = Array.isArray(waiting.files) ? (waiting.files as JsonObject[]) : [];
  const added = (Array.isArray(next.files) ? (next.files as JsonObject[]) : []).filter(
    (file) => !known.has(String(file.path ?? "")),
  );
  return queue.map((notice, i) => (i === at ? { ...next, files: [...earlier, ...added] } : notice));
}

/** The queue once the files of `done` were imported: its folder's notice keeps only files that came meanwhile. */
function withoutImported(queue: JsonObject[], done: JsonObject): JsonObject[] {
  const imported = new Set(noticePaths(done));
  return queue.flatMap((notice) => {
    if (noticeFolder(notice) !== noticeFolder(done)) return [notice];
    const left = (Array.isArray(notice.files) ? (notice.files as JsonObject[]) : []).filter(
      (file) => !imported.has(String(file.path ?? "")),
    );
    return left.length > 0 ? [{ ...notice, files: left }] : [];
  });
}

/**
 * The notices of new files in watched folders, shown one at a time: each announcement is queued
 * (see queueWatchNotice), closing or importing the shown one brings up the next; a failed import keeps it.
 */
export function useWatchNotice(api: Pick<NativeApi, "ingestWatchFolderBatch">) {
  const [queue, setQueue] = useState<JsonObject[]>([]);
  const notice = queue[0] ?? null;
  const ingest = async (moveSourceToTrash: boolean, root: RootRefresh) => {
    if (!notice) return;
    const projectId =
      (typeof notice.predicted_project_id === "string" && notice.predicted_project_id) ||
      (typeof notice.default_project_id === "string" && notice.default_project_id) ||
      null;
    try {
      const count = await api.ingestWatchFolderBatch({ paths: noticePaths(notice), projectId, moveSourceToTrash });
      await root.refreshOverview().catch(() => {});
      await root.refreshAssets().catch(() => {});
      root.showStatus(
        moveSourceToTrash
          ? tr(`已归档 ${count} 个新素材入库，并将原文件安全移入废纸篓`, `Filed ${count} new files and moved the originals to the Trash`)
          : tr(`已一键归档 ${count} 个中转目录新素材入库`, `Filed ${count} new files from the drop folder`),
      );
      // Files announced meanwhile stay.
      setQueue((current) => withoutImported(current, notice));
    } catch (failure) {
      // A batch goes on past a file it cannot take: what it did import is shown all the same.
      await root.refreshOverview().catch(() => {});
      await root.refreshAssets().catch(() => {});
      root.showStatus(tr(`中转目录入库失败：${describeError(failure)}`, `Filing from the drop folder failed: ${describeError(failure)}`));
    }
  };
  const setNotice = useCallback(
    (next: JsonObject | null) => setQueue((current) => (next ? queueWatchNotice(current, next) : current.slice(1))),
    [],
  );
  return { notice, setNotice, ingest };
}

/** The root's side of bringing content in: quick capture, the import handlers and the local browser's actions. */
export function useIngestRoot(options: {
  api: ImportApi &
    Pick<NativeApi, "ingestTextArtifact" | "upsertWatchFolder" | "removeWatchFolder" | "batchUpdateAssets" | "cancelImport">;
  vaultConfigured: boolean;
  scope: { mode: string; value?: string | null };
  detail: JsonObject | null;
  root: RootRefresh;
  resetMediaFilter(): void;
  folders: LocalFolders;
  services: { watchFolders: JsonObject[]; setWatchFolders(rules: JsonObject[]): void };
}) {
  const { scope, detail, root } = options;
  const imports = useImportProgress(options.api);
  // Every import of files goes through the shared import notice: its count, bar and cancel.
  const { track } = imports;
  const api = useMemo(() => {
    const plain = options.api;
    return {
      ...plain,
      importLocalFiles: (input: Parameters<ImportApi["importLocalFiles"]>[0]) =>
        track(input.paths.length, (importId) => plain.importLocalFiles({ ...input, importId })),
    };
  }, [options.api, track]);
  const detailId = detail ? String(detail.id ?? "") || null : null;
  const detailParent = detail && detailId ? { id: detailId, title: String(detail.title || detail.file_name || detailId) } : null;
  const quickCapture = useQuickCapture(api, { ...root, resetMediaFilter: options.resetMediaFilter });
  const openQuickCapture = () => quickCapture.open(null, detailParent);
  const importTargets = {
    projectId: scope.mode === "project" ? (scope.value ?? null) : null,
    categoryId: scope.mode === "category" ? (scope.value ?? null) : null,
  };
  const importer = useImportHandlers({
    api,
    enabled: options.vaultConfigured,
    targets: importTargets,
    detailId,
    dialogOpen: quickCapture.capture !== null,
    ...root,
    // A pasted text opens the dialog with no parent; the shortcut with the open detail's asset.
    openQuickCapture: (text) => quickCapture.open(text, text === null ? detailParent : null),
  });
  const localActions = useLocalBrowserActions(api, {
    ...root,
    folders: options.folders,
    projectId: importTargets.projectId,
    watchFolders: options.services.watchFolders,
    setWatchFolders: options.services.setWatchFolders,
  });
  // Gallery cards dropped on a project or category row of the sidebar.
  const assignDropped = async (field: "project_id" | "category_id", ids: string[], targetId: string) => {
    try {
      await api.batchUpdateAssets({ asset_ids: ids, [field]: targetId });
      await root.refreshOverview().catch(() => {});
      await root.refreshAssets().catch(() => {});
      root.showStatus(
        field === "project_id" ? tr(`已将 ${ids.length} 项归入项目（Ctrl+Z 可撤回）`, `Filed ${ids.length} items under the project (Ctrl+Z to undo)`) : tr(`已将 ${ids.length} 项移入分类（Ctrl+Z 可撤回）`, `Moved ${ids.length} items to the category (Ctrl+Z to undo)`),
      );
    } catch (failure) {
      root.showStatus(tr(`归类失败：${describeError(failure)}`, `Filing failed: ${describeError(failure)}`));
    }
  };
  return {
    quickCapture,
    importer,
    imports,
    dropAssetsToProject: (ids: string[], projectId: string) => void assignDropped("project_id", ids, projectId),
    dropAssetsToCategory: (ids: string[], categoryId: string) => void assignDropped("category_id", ids, categoryId),
    localActions,
    importTargets,
    detailParent,
    openQuickCapture,
    importFiles: () => void importer.importFromDialog(null),
  };
}
