import { useCallback, useMemo, useRef } from "react";
import { blankAssetRow } from "../bridge/blankRecords.ts";
import { saveFileDialog } from "../bridge/dialogs.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type {
  AssetDetail,
  AssetListItem,
  AssetPreviewMeta,
  BatchUpdatePatchInput,
  QuickEditImageRequestInput,
  UpdateAssetMetaPatchInput,
  VaultOverviewState,
} from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetDisplayTitle } from "../media/assetDisplay.ts";
import { assetMediaKind, MEDIA_KIND_DESCRIPTORS, type MediaKindDescriptor } from "../media/mediaKinds.ts";
import { busyWhile } from "../notices/busyWork.ts";
import type { ShowStatus } from "../notices/useNotices.ts";
import { exportDiagnosticBundle } from "../prefs/diagnosticExport.ts";
import { semanticFileName } from "./semanticName.ts";
import { tr } from "../i18n/language.ts";

/** The fields of one asset an edit sets. */
export type AssetFields = Omit<UpdateAssetMetaPatchInput, "asset_id">;
/** The fields of several assets a batch edit sets. */
export type BatchFields = Omit<BatchUpdatePatchInput, "asset_ids">;

export const itemOf = (detail: AssetDetail | null | undefined): AssetListItem | null => detail?.item ?? null;

/** The media kind of a row, or of a detail (whose own MIME type and file name come first). */
export function kindOf(row: Pick<AssetListItem, "media_type" | "mime_type" | "file_name">, detail?: AssetDetail | null): MediaKindDescriptor {
  const mime = detail?.mime_type || row.mime_type;
  const file = detail?.file_name || row.file_name || "";
  return MEDIA_KIND_DESCRIPTORS[assetMediaKind(row.media_type, mime, file)];
}

/** Writes text to the clipboard; false when the page may not. */
export async function writeClipboardText(value: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(value);
    return true;
  } catch {
    return false;
  }
}

/** The slides of a presentation as a Markdown outline. */
export function slidesOutline(previewMeta: AssetPreviewMeta | null | undefined): { text: string; count: number } | null {
  const slides = previewMeta?.slides;
  if (!slides || slides.length === 0) return null;
  const parts = slides.map((slide) => {
    const lines = [`## Slide ${slide.index}: ${slide.title}`];
    for (const bullet of slide.bullets) lines.push(`- ${bullet}`);
    if ((slide.notes ?? "").trim() !== "") lines.push(`> 备注：${slide.notes}`);
    return lines.join("\n");
  });
  return { text: parts.join("\n\n"), count: slides.length };
}

/** The rating a digit gives: 0 when every row already has that rating, else the digit. */
export function clearedRating(rows: readonly Pick<AssetListItem, "rating">[], digit: number): number {
  return digit !== 0 && rows.length > 0 && rows.every((row) => row.rating === digit) ? 0 : digit;
}

export interface AssetActionRoot {
  api: NativeApi;
  overview: VaultOverviewState | null;
  items: readonly AssetListItem[];
  detail: AssetDetail | null;
  selectedId: string | null;
  multiSelection: readonly string[];
  setMultiSelection(ids: string[]): void;
  setSelectedId(id: string | null): void;
  storeOverview(overview: VaultOverviewState): void;
  refreshOverview(): Promise<unknown>;
  refreshAssets(focusId?: string | null): Promise<unknown>;
  showStatus: ShowStatus;
}

/**
 * The root's operations on assets, shared by the inspector, the context menu, the quick
 * popovers and the menu bar. Every one reports its outcome through the status line.
 */
export function useAssetActions(root: AssetActionRoot) {
  const latest = useRef(root);
  latest.current = root;

  const refresh = useCallback(async (focusId?: string | null) => {
    const { refreshOverview, refreshAssets } = latest.current;
    await refreshOverview().catch(() => {});
    await refreshAssets(focusId).catch(() => {});
  }, []);

  /** The multi-selected rows in list order; else the open detail's item; else the selected row. */
  const targets = useCallback((): AssetListItem[] => {
    const { items, multiSelection, detail, selectedId } = latest.current;
    if (multiSelection.length > 0) {
      const chosen = new Set(multiSelection);
      const rows = items.filter((row) => chosen.has(row.id));
      // Rows scrolled out of the loaded page still count, after the loaded ones.
      const loaded = new Set(rows.map((row) => row.id));
      return [...rows, ...multiSelection.filter((id) => !loaded.has(id)).map(blankAssetRow)];
    }
    const open = itemOf(detail);
    if (open) return [open];
    const selected = items.find((row) => row.id === selectedId);
    return selected ? [selected] : [];
  }, []);

  const updateOne = useCallback(
    async (assetId: string, fields: AssetFields, message?: string) => {
      const { api, showStatus } = latest.current;
      try {
        await api.updateAssetMeta({ asset_id: assetId, ...fields });
      } catch (failure) {
        showStatus(tr(`更新作品失败：${describeError(failure)}`, `Updating the asset failed: ${describeError(failure)}`));
        return false;
      }
      await refresh(fields.is_archived === undefined ? assetId : null);
      if (message) showStatus(message);
      return true;
    },
    [refresh],
  );

  /** An edit that reports nothing itself; the caller refreshes and says what happened. */
  const updateMetaQuiet = useCallback((assetId: string, fields: AssetFields) => latest.current.api.updateAssetMeta({ asset_id: assetId, ...fields }), []);

  const pickBatchWinner = useCallback(async (assetId: string) => {
    const { api, storeOverview, refreshAssets } = latest.current;
    const [count, overview] = await api.pickBatchWinner(assetId);
    storeOverview(overview);
    await refreshAssets(assetId).catch(() => {});
    return [count, overview] as const;
  }, []);

  const detachFromLineage = useCallback((ids: string[]) => latest.current.api.detachAssetsFromLineage(ids), []);
  const mergeIntoLineage = useCallback((ids: string[], target: string) => latest.current.api.mergeAssetsIntoLineage(ids, target), []);
  const concatVideos = useCallback((ids: string[]) => latest.current.api.concatVideoAssets({ assetIds: ids }), []);

  const batchUpdate = useCallback(
    async (ids: readonly string[], fields: BatchFields, message: string, clear = false, undoable = false) => {
      if (ids.length === 0) return false;
      const { api, showStatus, setMultiSelection } = latest.current;
      try {
        await api.batchUpdateAssets({ asset_ids: [...ids], ...fields });
      } catch (failure) {
        showStatus(tr(`批量更新失败：${describeError(failure)}`, `Updating the assets failed: ${describeError(failure)}`));
        return false;
      }
      if (clear) setMultiSelection([]);
      await refresh();
      if (undoable) showStatus(message, { undoable });
      else showStatus(message);
      return true;
    },
    [refresh],
  );

  const detailFor = useCallback(async (assetId: string): Promise<AssetDetail | null> => {
    const { detail, api } = latest.current;
    if (detail && itemOf(detail)?.id === assetId) return detail;
    try {
      return await api.getAssetDetail(assetId);
    } catch {
      return null;
    }
  }, []);

  const textContent = useCallback(async (row: AssetListItem, detail: AssetDetail | null) => {
    let content = "";
    try {
      content = await latest.current.api.getAssetTextContent(row.id);
    } catch {
      content = "";
    }
    // A list row carries an excerpt; only the detail carries the extracted text.
    return content || detail?.extracted_text || row.text_excerpt || "";
  }, []);

  /** Copies what is most useful of an asset: the picture, its text, its outline, else title and path. */
  const smartCopy = useCallback(
    async (row: AssetListItem, given?: AssetDetail | null) => {
      const { api, showStatus } = latest.current;
      const id = row.id;
      const detail = given && itemOf(given)?.id === id ? given : await detailFor(id);
      const kind = kindOf(row, detail);
      if (kind.isRasterImage) {
        const path = detail?.file_abs_path ?? "";
        if (path === "") throw new Error(tr("找不到原图文件", "The original file is missing"));
        await api.copyImageToClipboard(path);
        showStatus(tr("原图已复制到剪贴板，可直接 Ctrl+V 粘贴到微信 / 飞书 / PS", "Copied the original: paste it with Ctrl+V into WeChat, Feishu or PS"));
        return;
      }
      if (kind.canCopyText) {
        const content = await textContent(row, detail);
        if (content !== "" && (await writeClipboardText(content))) {
          showStatus(tr(`已复制完整 ${kind.shortLabel} 内容（${content.length} 字符）`, `Copied the whole ${kind.shortLabel} (${content.length} characters)`));
          return;
        }
      } else if (kind.kind === "presentation") {
        const outline = slidesOutline(row.preview_meta) ?? slidesOutline(detail?.preview_meta);
        let content = outline?.text ?? "";
        if (content === "") {
          content = await textContent(row, null);
        }
        if (content !== "" && (await writeClipboardText(content))) {
          const count = outline?.count ?? (typeof row.page_count === "number" ? row.page_count : 1);
          showStatus(tr(`已复制演示文稿大纲（${count} 页）`, `Copied the slide outline (${count} slides)`));
          return;
        }
      }
      const title = assetDisplayTitle(row);
      const path = detail?.file_abs_path ?? "";
      if (!(await writeClipboardText(path ? `${title}\n${path}` : title))) throw new Error(tr("剪贴板不可用", "The clipboard is not available"));
      showStatus(tr("已复制作品标题与本地文件路径", "Copied the title and the local file path"));
    },
    [detailFor, textContent],
  );

  const reveal = useCallback(
    async (assetId: string) => {
      const { api, showStatus } = latest.current;
      const detail = await detailFor(assetId);
      const path = detail?.file_abs_path ?? "";
      if (path === "") return;
      await api.revealInFinder(path).catch((failure: unknown) => showStatus(tr(`定位文件失败：${describeError(failure)}`, `Showing the file failed: ${describeError(failure)}`)));
    },
    [detailFor],
  );

  const openExternal = useCallback(
    async (assetId: string) => {
      const { api, showStatus } = latest.current;
      try {
        const detail = await detailFor(assetId);
        const url = itemOf(detail)?.original_url ?? "";
        if (url.startsWith("http")) await api.openExternalUrl(url);
        else if (url.startsWith("/demo-assets/")) window.open(url, "_blank", "noopener");
        else {
          await api.revealInFinder(detail?.file_abs_path ?? "");
          showStatus(tr("已在系统文件管理器中定位该文件", "Shown in the file manager"));
        }
      } catch (failure) {
        showStatus(tr(`打开外部文件失败：${describeError(failure)}`, `Opening the file failed: ${describeError(failure)}`));
      }
    },
    [detailFor],
  );

  const locateConversation = useCallback(async (row: AssetListItem) => {
    const url = row.canonical_url ?? "";
    if (url === "") return;
    const { api, showStatus } = latest.current;
    await api
      .locateInConversation(url, row.external_msg_id || null, row.user_prompt || row.revised_prompt || null)
      .catch((failure: unknown) => showStatus(tr(`定位原对话失败：${describeError(failure)}`, `Finding the conversation failed: ${describeError(failure)}`)));
  }, []);

  /** Saves the stored file under a name made from its title; only the path the dialog answers is written. */
  const exportOriginal = useCallback(async (detail: AssetDetail) => {
    const { api, showStatus } = latest.current;
    const item = detail.item;
    const proposed = semanticFileName({ ...item, file_name: detail.file_name || item.file_name });
    try {
      const dest = await saveFileDialog({ title: tr("以语义化文件名导出无损原图", "Export the Lossless Original with a Meaningful Name"), defaultPath: proposed });
      if (!dest) return;
      await busyWhile(`正在导出原文件到 ${dest}…`, api.exportAsset(detail.file_abs_path, dest));
      showStatus(tr(`已导出原图：${dest.split(/[\\/]/).pop()}`, `Exported the original: ${dest.split(/[\\/]/).pop()}`));
    } catch (failure) {
      showStatus(tr(`导出原图失败：${describeError(failure)}`, `Exporting the original failed: ${describeError(failure)}`));
    }
  }, []);

  const exportLight = useCallback(async (detail: AssetDetail, options: { format: string; quality: number; maxEdge: number | null }) => {
    const { api, showStatus } = latest.current;
    const item = detail.item;
    const proposed = semanticFileName(item, options.format);
    try {
      const dest = await saveFileDialog({ title: tr(`导出轻量化 ${options.format.toUpperCase()} 图片`, `Export a Compressed ${options.format.toUpperCase()} Image`), defaultPath: proposed });
      if (!dest) return;
      const bytes = await busyWhile(
        `正在导出轻量化图片到 ${dest}…`,
        api.exportLightAsset({
          asset_id: item.id,
          dest_path: dest,
          format: options.format,
          quality: options.quality,
          max_edge: options.maxEdge,
        }),
      );
      showStatus(tr(`轻量化导出完成：${dest.split(/[\\/]/).pop()} (${Math.round(Number(bytes) / 1024)} KB)`, `Compressed export done: ${dest.split(/[\\/]/).pop()} (${Math.round(Number(bytes) / 1024)} KB)`));
    } catch (failure) {
      showStatus(tr(`轻量化导出失败：${describeError(failure)}`, `Compressed export failed: ${describeError(failure)}`));
    }
  }, []);

  const shareToAi = useCallback(async (assetId: string) => {
    const { api, showStatus } = latest.current;
    showStatus(tr("正在打包关键帧与上下文到剪贴板…", "Packing key frames and context onto the clipboard…"));
    try {
      const result = await busyWhile("正在抽取关键帧并打包上下文…", api.shareAssetToAi({ assetId, maxFrames: 6, writeClipboard: true }));
      const frames = Array.isArray(result?.frame_paths) ? result.frame_paths.length : 0;
      showStatus(
        frames > 0
          ? tr(`已打包 ${frames} 帧关键帧与上下文到剪贴板，可直接 Ctrl+V 发给 AI`, `Packed ${frames} key frames and the context onto the clipboard: paste them to the AI with Ctrl+V`)
          : tr("已打包素材文件与上下文到剪贴板，可直接 Ctrl+V 发给 AI", "Packed the file and its context onto the clipboard: paste it to the AI with Ctrl+V"),
      );
    } catch (failure) {
      showStatus(tr(`打包发给 AI 失败：${describeError(failure)}`, `Packing for the AI failed: ${describeError(failure)}`));
    }
  }, []);

  const pushToEagle = useCallback(async (assetId: string) => {
    const { api, showStatus } = latest.current;
    try {
      showStatus(String(await busyWhile("正在推送到 Eagle…", api.pushToEagle(assetId, null))));
      return true;
    } catch (failure) {
      showStatus(tr(`推送 Eagle 失败：${describeError(failure)}`, `Sending to Eagle failed: ${describeError(failure)}`));
      return false;
    }
  }, []);

  const openInEditor = useCallback(async (assetId: string, appPath: string, name: string) => {
    const { api, showStatus } = latest.current;
    try {
      const answer = await api.openInEditor(assetId, appPath, name);
      showStatus(typeof answer === "string" && answer !== "" ? answer : tr(`已在 ${name} 打开，保存后自动回写 V(n+1)`, `Opened in ${name}: saving there adds version V(n+1)`));
    } catch (failure) {
      showStatus(tr(`外部编辑器启动失败：${describeError(failure)}`, `Starting the editor failed: ${describeError(failure)}`));
    }
  }, []);

  const saveAsTemplate = useCallback(async (title: string, content: string, assetId: string) => {
    const { api, showStatus, storeOverview } = latest.current;
    const now = Date.now();
    try {
      storeOverview(
        await api.upsertPromptTemplate({
          id: "",
          title,
          content,
          tags: [],
          source_asset_id: assetId,
          reference_asset_id: assetId,
          cover_asset_id: assetId,
          ref_asset_ids: assetId ? [assetId] : [],
          created_at: now,
          updated_at: now,
        }),
      );
      showStatus(tr(`已保存为提示词模板：${title}`, `Saved as a prompt template: ${title}`));
    } catch (failure) {
      showStatus(tr(`保存提示词模板失败：${describeError(failure)}`, `Saving the prompt template failed: ${describeError(failure)}`));
    }
  }, []);

  const setLineageCover = useCallback(
    async (assetId: string, message = tr("已设为本组版本的定稿封面（Ctrl+Z 可撤回）", "Set as the final cover of this version family (Ctrl+Z to undo)")) => {
      const { api, showStatus } = latest.current;
      try {
        await api.setLineageCover(assetId);
        await refresh(assetId);
        showStatus(message);
      } catch (failure) {
        showStatus(tr(`设置定稿封面失败：${describeError(failure)}`, `Setting the cover failed: ${describeError(failure)}`));
      }
    },
    [refresh],
  );

  const permanentlyDelete = useCallback(
    async (ids: string[]) => {
      const { api, showStatus, setSelectedId, setMultiSelection } = latest.current;
      try {
        await api.permanentlyDeleteAssets(ids);
      } catch (failure) {
        showStatus(tr(`彻底删除失败：${describeError(failure)}`, `Deleting for good failed: ${describeError(failure)}`));
        return;
      }
      if (ids.length === 1) setSelectedId(null);
      else setMultiSelection([]);
      await refresh();
      showStatus(ids.length === 1 ? tr("已彻底删除本地文件", "Deleted the local file for good") : tr(`已永久删除 ${ids.length} 项文件`, `Deleted ${ids.length} files for good`));
    },
    [refresh],
  );

  const quickEditImage = useCallback(
    async (request: QuickEditImageRequestInput) => {
      const { api, showStatus } = latest.current;
      const action = request.crop_w != null && request.crop_h != null ? tr("裁剪与修图", "Crop and retouch") : tr("快捷修图", "Quick retouch");
      try {
        const detail = await api.quickEditImage(request);
        const item = detail.item;
        const id = item.id;
        await refresh(id);
        const size = `${typeof item.width === "number" ? item.width : "?"}×${typeof item.height === "number" ? item.height : "?"}`;
        showStatus(
          request.mode === "overwrite" && id === request.asset_id
            ? tr(`已完成${action}并覆写原图（${size}，Ctrl+Z 可撤回）`, `${action} done, original overwritten (${size}, Ctrl+Z to undo)`)
            : tr(`已生成${action}新版本 V+1（${size}）`, `${action} saved as new version V+1 (${size})`),
        );
      } catch (failure) {
        showStatus(tr(`图像处理失败：${describeError(failure)}`, `Image processing failed: ${describeError(failure)}`));
      }
    },
    [refresh],
  );

  const quickCutout = useCallback(
    (assetId: string, bgHex: string | null) =>
      latest.current.api.workbenchCutoutSubject({ asset_id: assetId, mode: "new_version", bg_hex: bgHex }),
    [],
  );

  const reframe = useCallback(
    (assetId: string, ratio: string, bgHex: string | null) =>
      latest.current.api.reframeAndPadAsset({ asset_id: assetId, target_ratio: ratio, anchor: "center", padding_pct: 6, bg_hex: bgHex }),
    [],
  );

  const assetDerived = useCallback(
    async (detail: AssetDetail, message: string) => {
      await refresh(itemOf(detail)?.id ?? "");
      latest.current.showStatus(message);
    },
    [refresh],
  );

  const createProjectAndAssign = useCallback(
    async (name: string, ids: string[]) => {
      const { api, showStatus, storeOverview } = latest.current;
      let next: VaultOverviewState;
      try {
        next = await api.createProject(name, null, null, null);
      } catch (failure) {
        showStatus(tr(`新建项目失败：${describeError(failure)}`, `Creating the project failed: ${describeError(failure)}`));
        return;
      }
      storeOverview(next);
      const project = next.projects.find((p) => p.name === name);
      if (!project) return;
      if (ids.length === 1) await updateOne(ids[0]!, { project_id: project.id }, tr(`已新建项目「${name}」并归入当前资产`, `Created project “${name}” and filed this asset under it`));
      else await batchUpdate(ids, { project_id: project.id }, tr(`已新建项目「${name}」并归入 ${ids.length} 项`, `Created project “${name}” and filed ${ids.length} items under it`));
    },
    [batchUpdate, updateOne],
  );

  /** The favourite key and menu item: one target flips; several become favourites unless all are. */
  const toggleFavoriteTargets = useCallback(
    async (message?: { all: (n: number) => string; none: (n: number) => string }) => {
      const rows = targets();
      if (rows.length === 0) return;
      if (rows.length === 1) {
        await updateOne(rows[0]!.id, { is_favorite: !rows[0]!.is_favorite });
        return;
      }
      const allFavorite = rows.every((row) => row.is_favorite === true);
      const n = rows.length;
      await batchUpdate(
        rows.map((row) => row.id),
        { is_favorite: !allFavorite },
        message ? (allFavorite ? message.none(n) : message.all(n)) : allFavorite ? tr(`已取消 ${n} 项星标`, `Removed ${n} favourites`) : tr(`已批量星标 ${n} 项`, `Added ${n} favourites`),
      );
    },
    [batchUpdate, targets, updateOne],
  );

  /**
   * The rating digits: every target gets the digit, one batch edit for several; a digit that every
   * target already has clears them all instead, as pressing an asset's own rating again does.
   */
  const rateTargets = useCallback(
    async (digit: number) => {
      const rows = targets();
      if (rows.length === 0) return;
      const rating = clearedRating(rows, digit);
      if (rows.length === 1) {
        if (!(await updateOne(rows[0]!.id, { rating }))) return;
        latest.current.showStatus(rating === 0 ? "已清除评分" : `已评 ${rating} 星`, { undoable: true });
        return;
      }
      const n = rows.length;
      await batchUpdate(rows.map((row) => row.id), { rating }, rating === 0 ? `已清除 ${n} 项评分` : `已将 ${n} 项评为 ${rating}★`, false, true);
    },
    [batchUpdate, targets, updateOne],
  );

  const trashTargets = useCallback(async () => {
    const rows = targets();
    if (rows.length === 0) return;
    if (rows.length === 1) await updateOne(rows[0]!.id, { is_archived: true }, tr("已移入回收站（Ctrl+Z 可撤回）", "Moved to the Trash (Ctrl+Z to undo)"));
    else await batchUpdate(rows.map((row) => row.id), { is_archived: true }, tr(`已将 ${rows.length} 项移入回收站（Ctrl+Z 可撤回）`, `Moved ${rows.length} items to the Trash (Ctrl+Z to undo)`), true);
  }, [batchUpdate, targets, updateOne]);

  /** Saves a redacted diagnostic bundle where the user chooses, then shows it. */
  const exportDiagnostics = useCallback((now: Date = new Date()) => exportDiagnosticBundle(latest.current, now), []);

  return useMemo(
    () => ({
      targets,
      refresh,
      updateOne,
      updateMetaQuiet,
      pickBatchWinner,
      detachFromLineage,
      mergeIntoLineage,
      concatVideos,
      batchUpdate,
      detailFor,
      textContent,
      smartCopy,
      reveal,
      openExternal,
      locateConversation,
      exportOriginal,
      exportLight,
      shareToAi,
      pushToEagle,
      openInEditor,
      saveAsTemplate,
      setLineageCover,
      permanentlyDelete,
      quickEditImage,
      quickCutout,
      reframe,
      assetDerived,
      createProjectAndAssign,
      toggleFavoriteTargets,
      rateTargets,
      trashTargets,
      exportDiagnostics,
    }),
    [
      targets,
      refresh,
      updateOne,
      updateMetaQuiet,
      pickBatchWinner,
      detachFromLineage,
      mergeIntoLineage,
      concatVideos,
      batchUpdate,
      detailFor,
      textContent,
      smartCopy,
      reveal,
      openExternal,
      locateConversation,
      exportOriginal,
      exportLight,
      shareToAi,
      pushToEagle,
      openInEditor,
      saveAsTemplate,
      setLineageCover,
      permanentlyDelete,
      quickEditImage,
      quickCutout,
      reframe,
      assetDerived,
      createProjectAndAssign,
      toggleFavoriteTargets,
      rateTargets,
      trashTargets,
      exportDiagnostics,
    ],
  );
}

export type AssetActions = ReturnType<typeof useAssetActions>;
