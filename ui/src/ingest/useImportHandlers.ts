import { useCallback, useEffect, useRef, useState } from "react";
import { openFileDialog } from "../bridge/dialogs.ts";
import { listenEvent } from "../bridge/events.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import { isBrowserShell } from "../bridge/shell.ts";
import { describeError } from "../errors/structuredError.ts";
import { FILE_DRAG_EVENTS } from "../events/eventNames.ts";
import { classifyTextArtifact } from "../media/classifyText.ts";
import { fileExtension, kindFromMimeAndName } from "../media/mediaKinds.ts";
import { droppedItems, stageFile, UploadCancelled, walkDrop, type DroppedItem, type StagedFile } from "./droppedFiles.ts";
import {
  chosenPaths,
  dropZone,
  IMPORT_EXTENSIONS,
  importDialogOptions,
  isBinaryDocument,
  isEditableTarget,
  isOutsideFileDrag,
  pasteOpensCapture,
  titleFromFileName,
  type DropZone,
} from "./importRules.ts";

export type ImportApi = Pick<
  NativeApi,
  | "importLocalFiles"
  | "ingestClipboardImage"
  | "ingestTextArtifact"
  | "mergeAssetsIntoLineage"
  | "stageUploadChunk"
  | "discardStagedUpload"
>;

/** Files of a drop on their way to the core: bytes sent of all, and how to stop. */
export interface UploadProgressState {
  sent: number;
  total: number;
  files: number;
  cancel(): void;
}

export interface DropOverlayState {
  active: boolean;
  zone: DropZone;
}

export interface ImportTargets {
  projectId: string | null;
  categoryId: string | null;
}

export interface ImportHandlerOptions {
  api: ImportApi;
  /** The handlers listen only while a vault is open. */
  enabled: boolean;
  targets: ImportTargets;
  /** The asset open in the detail pane, if any. */
  detailId: string | null;
  /** A dialog that takes pastes and shortcuts for itself is open. */
  dialogOpen: boolean;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusAssetId?: string | null): Promise<unknown>;
  showStatus(message: string): void;
  openQuickCapture(text: string | null): void;
  markFirstAsset?(): void;
}

interface DragPayload {
  position?: { x?: unknown; y?: unknown } | null;
  paths?: unknown;
}

const IDLE: DropOverlayState = { active: false, zone: "vault" };
const TEXT_KINDS: ReadonlySet<string> = new Set(["document", "html", "svg", "code"]);
const IMPORTABLE: ReadonlySet<string> = new Set(IMPORT_EXTENSIONS);
/** What the file import takes from a dropped folder: what its dialog admits. */
const importTakes = (name: string) => IMPORTABLE.has(fileExtension(name));

function readFile(file: Blob, as: "text" | "dataUrl"): Promise<string | null> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : null);
    reader.onerror = () => resolve(null);
    try {
      if (as === "text") reader.readAsText(file);
      else reader.readAsDataURL(file);
    } catch {
      resolve(null);
    }
  });
}

const xOf = (payload: unknown): number | null => {
  const x = (payload as DragPayload | null)?.position?.x;
  return typeof x === "number" && Number.isFinite(x) ? x : null;
};

/** A path the shell gives with a dropped file, when it gives one. */
const pathOf = (file: File): string | null => {
  const path = (file as File & { path?: unknown }).path;
  return typeof path === "string" && path !== "" ? path : null;
};

/**
 * The main window's ways of bringing files in: the import dialog, files dropped on the window
 * (reported by the desktop shell with their paths, or delivered to the page itself) and pastes.
 * Returns the drop overlay's state and the dialog import.
 */
export function useImportHandlers(options: ImportHandlerOptions) {
  const [overlay, setOverlay] = useState<DropOverlayState>(IDLE);
  const [upload, setUpload] = useState<UploadProgressState | null>(null);
  const latest = useRef(options);
  latest.current = options;
  const after = async (focusAssetId: string | null, message: string | null) => {
    const { refreshOverview, refreshAssets, showStatus } = latest.current;
    await refreshOverview().catch(() => {});
    await refreshAssets(focusAssetId).catch(() => {});
    if (message) showStatus(message);
  };
  const fail = (failure: unknown) => latest.current.showStatus(`导入失败：${describeError(failure)}`);
  // A file import goes on past a file it cannot take and then fails naming it: what it did
  // import is shown all the same.
  const failImport = (failure: unknown, focusAssetId: string | null) =>
    after(focusAssetId, `导入失败：${describeError(failure)}`);

  const importFromDialog = useCallback(async (parentAssetId: string | null = null) => {
    const { api, targets, markFirstAsset } = latest.current;
    let answer: unknown;
    try {
      answer = await openFileDialog(importDialogOptions(parentAssetId !== null));
    } catch (failure) {
      // A dialog that cannot open says so rather than do nothing.
      latest.current.showStatus(`打开文件对话框失败：${describeError(failure)}`);
      return;
    }
    const paths = chosenPaths(answer);
    if (paths.length === 0) return;
    try {
      const count = await api.importLocalFiles({ paths, ...targets, parentAssetId });
      await after(parentAssetId, parentAssetId ? "已挂载为新衍生版本" : `成功导入 ${count} 项本地 AI 资产`);
      markFirstAsset?.();
    } catch (failure) {
      await failImport(failure, parentAssetId);
    }
  }, []);

  const { enabled } = options;

  // Files dragged onto the desktop window from other programs, with their paths.
  useEffect(() => {
    if (!enabled) return;
    let cancelled = false;
    const zoneAt = (x: number | null, keepDerive: boolean): DropZone => {
      const { detailId } = latest.current;
      if (x === null) return keepDerive ? "derive" : "vault";
      return dropZone(x, window.innerWidth, detailId !== null);
    };
    const handlers: Record<string, (payload: unknown) => void> = {
      [FILE_DRAG_EVENTS.enter]: (payload) => setOverlay({ active: true, zone: zoneAt(xOf(payload), false) }),
      [FILE_DRAG_EVENTS.over]: (payload) =>
        setOverlay((prev) => ({ active: true, zone: zoneAt(xOf(payload), prev.zone === "derive") })),
      [FILE_DRAG_EVENTS.leave]: () => setOverlay(IDLE),
      [FILE_DRAG_EVENTS.drop]: (payload) => {
        setOverlay(IDLE);
        const paths = chosenPaths((payload as DragPayload | null)?.paths ?? null);
        if (paths.length === 0) return;
        const { api, targets, detailId } = latest.current;
        const parent = detailId !== null && zoneAt(xOf(payload), false) === "derive" ? detailId : null;
        api.importLocalFiles({ paths, ...targets, parentAssetId: parent }).then(
          (count) =>
            after(parent, parent ? `已拖入并挂载 ${count} 个衍生版本 (V+1)` : `已拖入归档 ${count} 项本地全模态作品`),
          (failure) => failImport(failure, parent),
        );
      },
    };
    const offs: Array<() => void> = [];
    for (const [name, handle] of Object.entries(handlers)) {
      void listenEvent(name, (payload) => !cancelled && handle(payload)).then((off) => (cancelled ? off() : offs.push(off)));
    }
    return () => {
      cancelled = true;
      offs.forEach((off) => off());
      setOverlay(IDLE);
    };
  }, [enabled]);

  // Drops delivered to the page itself, and pastes.
  useEffect(() => {
    if (!enabled) return;
    let depth = 0;
    const pageZone = (event: DragEvent) => dropZone(event.clientX, window.innerWidth, latest.current.detailId !== null);
    const onEnter = (event: DragEvent) => {
      if (!isOutsideFileDrag(event.dataTransfer?.types)) return;
      event.preventDefault();
      depth += 1;
      setOverlay((prev) => ({ active: true, zone: prev.zone }));
    };
    const onOver = (event: DragEvent) => {
      if (!isOutsideFileDrag(event.dataTransfer?.types)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
      setOverlay({ active: true, zone: pageZone(event) });
    };
    const onLeave = (event: DragEvent) => {
      if (!isOutsideFileDrag(event.dataTransfer?.types)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setOverlay(IDLE);
    };
    const onDrop = (event: DragEvent) => {
      if (!isOutsideFileDrag(event.dataTransfer?.types)) return;
      event.preventDefault();
      depth = 0;
      setOverlay(IDLE);
      const items = droppedItems(event.dataTransfer);
      if (items.length === 0) return;
      const parent = pageZone(event) === "derive" ? latest.current.detailId : null;
      void storeDroppedFiles(items, parent);
    };

    // Files without a path reach the file import by upload, where the core serves the page (the
    // browser shell); the window's own drags come with their paths.
    const uploadFiles = async (files: File[]): Promise<StagedFile[]> => {
      const { api } = latest.current;
      const controller = new AbortController();
      const total = files.reduce((sum, file) => sum + file.size, 0);
      const cancel = () => controller.abort();
      const staged: StagedFile[] = [];
      let before = 0;
      setUpload({ sent: 0, total, files: files.length, cancel });
      try {
        for (const file of files) {
          staged.push(
            await stageFile(api, file, {
              signal: controller.signal,
              onProgress: (sent) => setUpload({ sent: before + sent, total, files: files.length, cancel }),
            }),
          );
          before += file.size;
        }
        return staged;
      } catch (failure) {
        discardStaged(staged);
        throw failure;
      } finally {
        setUpload(null);
      }
    };
    const discardStaged = (staged: StagedFile[]) => {
      for (const { uploadId } of staged) void latest.current.api.discardStagedUpload(uploadId).catch(() => false);
    };

    const storeDroppedFiles = async (items: DroppedItem[], parent: string | null) => {
      const { api, targets } = latest.current;
      const canUpload = isBrowserShell();
      let stored = 0;
      let skipped = 0;
      let lastId: string | null = null;
      const pathsToImport: string[] = [];
      const toUpload: File[] = [];
      let staged: StagedFile[] = [];
      try {
        const walked = await walkDrop(items, importTakes);
        skipped += walked.skipped;
        if (canUpload) toUpload.push(...walked.folderFiles);
        else skipped += walked.folderFiles.length;
        if (walked.folders > 0 && walked.folderFiles.length === 0 && walked.looseFiles.length === 0) {
          latest.current.showStatus(`拖入的文件夹中没有可导入的文件${walked.skipped > 0 ? `（跳过 ${walked.skipped} 项）` : ""}`);
          return;
        }
        for (const file of walked.looseFiles) {
          const kind = kindFromMimeAndName(file.type, file.name);
          if (kind === "image") {
            const dataUrl = await readFile(file, "dataUrl");
            if (!dataUrl) {
              skipped += 1;
              continue;
            }
            const id = await api.ingestClipboardImage({ imageBase64: dataUrl, ...targets });
            if (parent) await api.mergeAssetsIntoLineage([id], parent);
            lastId = id;
            stored += 1;
          } else if (TEXT_KINDS.has(kind) && isBinaryDocument(file)) {
            const path = pathOf(file);
            if (path) pathsToImport.push(path);
            else if (canUpload) toUpload.push(file);
            else skipped += 1;
          } else if (TEXT_KINDS.has(kind)) {
            const text = await readFile(file, "text");
            if (!text || text.trim() === "") {
              skipped += 1;
              continue;
            }
            const recognised = classifyTextArtifact(text);
            const result = await api.ingestTextArtifact({
              title: titleFromFileName(file.name) || recognised.suggestedTitle,
              content: text,
              media_type: kind,
              file_name: file.name,
              mime_type: file.type || recognised.mimeType,
              code_language: recognised.codeLanguage ?? null,
              project_id: targets.projectId,
              category_id: targets.categoryId,
              parent_asset_id: parent,
              ...(parent ? { lineage_edge_type: "cross_modal_derive" } : {}),
            });
            lastId = typeof result?.asset_id === "string" ? result.asset_id : lastId;
            stored += 1;
          } else if (canUpload && importTakes(file.name)) {
            toUpload.push(file);
          } else {
            skipped += 1;
          }
        }
        if (toUpload.length > 0) {
          staged = await uploadFiles(toUpload);
          pathsToImport.push(...staged.map((s) => s.path));
        }
        if (pathsToImport.length > 0) {
          stored += await api.importLocalFiles({ paths: pathsToImport, ...targets, parentAssetId: parent });
        }
      } catch (failure) {
        if (failure instanceof UploadCancelled) {
          await after(lastId ?? parent, stored > 0 ? `已取消上传；此前已归档 ${stored} 项` : "已取消上传，未导入文件");
          return;
        }
        // What was stored before the failure stays, and a file import goes on past a file it
        // cannot take: the list shows what came in.
        await failImport(failure, lastId ?? parent);
        return;
      } finally {
        // The import copied the staged files into the vault (or refused them): they go.
        discardStaged(staged);
      }
      const skippedNote = skipped > 0 ? `（跳过 ${skipped} 项）` : "";
      if (stored > 0) {
        await after(
          lastId ?? parent,
          (parent ? `已拖入并关联 ${stored} 个衍生版本 (V+1)` : `已拖入归档 ${stored} 项本地作品`) + skippedNote,
        );
      } else if (skipped > 0) {
        latest.current.showStatus(`未归档拖入的 ${skipped} 个文件：请从文件管理器拖入窗口或用导入对话框选择`);
      }
    };

    const onPaste = (event: ClipboardEvent) => {
      const { api, targets, dialogOpen, openQuickCapture, showStatus } = latest.current;
      if (dialogOpen || isEditableTarget(event.target)) return;
      const data = event.clipboardData;
      for (const item of Array.from(data?.items ?? [])) {
        if (!item.type.startsWith("image/")) continue;
        const file = item.getAsFile();
        if (!file) continue;
        event.preventDefault();
        void (async () => {
          const dataUrl = await readFile(file, "dataUrl");
          if (!dataUrl) return;
          try {
            const id = await api.ingestClipboardImage({ imageBase64: dataUrl, ...targets });
            await after(id, "已从剪贴板无损归档并自动打标");
          } catch (failure) {
            fail(failure);
          }
        })();
        return;
      }
      const text = (data?.getData("text/plain") ?? "").trim();
      if (text === "") return;
      const recognised = classifyTextArtifact(text);
      if (!pasteOpensCapture(text, recognised)) return;
      event.preventDefault();
      openQuickCapture(text);
      showStatus(`已识别剪贴板内容为「${recognised.formatLabel}」，可直接确认入库`);
    };

    const onKeyDown = (event: KeyboardEvent) => {
      if (latest.current.dialogOpen || !(event.metaKey || event.ctrlKey) || event.altKey) return;
      const key = event.key.toLowerCase();
      if (key === "n" && event.shiftKey) {
        event.preventDefault();
        latest.current.openQuickCapture(null);
      } else if (key === "o" && !event.shiftKey) {
        event.preventDefault();
        void importFromDialog(null);
      }
    };

    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onDrop);
    window.addEventListener("paste", onPaste);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onDrop);
      window.removeEventListener("paste", onPaste);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, [enabled, importFromDialog]);

  return { overlay, upload, importFromDialog };
}
