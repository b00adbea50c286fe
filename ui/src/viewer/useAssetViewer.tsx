import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { AssetDetail } from "../bridge/records.ts";
import { saveFileDialog } from "../bridge/dialogs.ts";
import { describeError } from "../errors/structuredError.ts";
import { busyWhile } from "../notices/busyWork.ts";
import type { StageEdit } from "./stageTypes.ts";
import type { ViewerActions, ViewerMode, ViewerRoot } from "./viewerTypes.ts";
import { tr } from "../i18n/language.ts";

export type { ViewerActions, ViewerMode, ViewerRoot } from "./viewerTypes.ts";

const loadViewer = () => import("./AssetViewer.tsx");
const LazyViewer = lazy(loadViewer);
// The viewer's chunk is fetched while the gallery idles, and the open waits for it when it is
// still on its way: a viewer that suspends is revealed only after React's fallback throttle
// (300 ms), which alone would spend the time the picture has to appear in.
let loadedViewer: typeof import("./AssetViewer.tsx").default | null = null;
let viewerChunk: Promise<void> | null = null;
function preloadViewer(): Promise<void> {
  viewerChunk ??= loadViewer().then(
    (m) => {
      loadedViewer = m.default;
    },
    (failure: unknown) => {
      // The lazy component tries again and reports through the error boundary.
      viewerChunk = null;
      throw failure;
    },
  );
  return viewerChunk;
}

/** The viewer's open state and the handlers through which it reaches native commands. */
export function useAssetViewer(root: ViewerRoot) {
  const [state, setState] = useState<{ mode: ViewerMode; ids: string[]; startId: string } | null>(null);
  const latest = useRef(root);
  latest.current = root;
  // The stage being saved from: its id is read at call time.
  const current = useRef<string>("");

  useEffect(() => {
    const warm = () => void preloadViewer().catch(() => {});
    if (typeof window.requestIdleCallback !== "function") {
      const timer = window.setTimeout(warm, 200);
      return () => window.clearTimeout(timer);
    }
    const handle = window.requestIdleCallback(warm, { timeout: 2000 });
    return () => window.cancelIdleCallback(handle);
  }, []);

  const openViewer = useCallback((mode: ViewerMode, compareIds?: string[], assetId?: string) => {
    const id = compareIds?.[0] ?? assetId ?? latest.current.selectedId;
    if (!id) return;
    const next = { mode, ids: compareIds && compareIds.length >= 2 ? compareIds.slice(0, 4) : [], startId: id };
    if (loadedViewer) setState(next);
    else preloadViewer().then(() => setState(next), () => setState(next));
  }, []);
  const close = useCallback(() => setState(null), []);

  const actions = useMemo<ViewerActions>(() => {
    const r = () => latest.current;
    const refresh = async (focus?: string | null) => {
      await r().refreshOverview().catch(() => {});
      await r().refreshAssets(focus).catch(() => {});
    };
    const select = (id: string) => r().setSelectedId(id);
    const mutated = (detail: AssetDetail | null, message: string, undoable = false) => {
      const id = detail?.item.id ?? "";
      if (detail && id) select(id);
      void refresh(id || null);
      if (message) r().showStatus(message, { undoable });
    };
    return {
      get api() {
        return r().api;
      },
      get branding() {
        return r().branding;
      },
      get searchColour() {
        return r().searchColour;
      },
      get sendAnnotationsToRemix() {
        return r().sendAnnotationsToRemix;
      },
      get openLineageCompare() {
        return r().openLineageCompare;
      },
      get viewerPlugin() {
        return r().viewerPlugin;
      },
      get undo() {
        return r().undo;
      },
      get redo() {
        return r().redo;
      },
      select,
      notify: (message) => r().showStatus(message),
      copyText(text, label) {
        (navigator.clipboard?.writeText(text) ?? Promise.reject(new Error("clipboard"))).then(
          () => r().showStatus(tr(`已复制${label}到剪贴板`, `Copied ${label} to the clipboard`)),
          (failure: unknown) => r().showStatus(tr(`复制失败：${describeError(failure)}`, `Copy failed: ${describeError(failure)}`)),
        );
      },
      async saveAnnotations(assetId, annotations) {
        await r().api.updateAssetMeta({ asset_id: assetId, annotations });
        r().showStatus(tr(`已保存 ${annotations.length} 条局部框选标注`, `Saved ${annotations.length} region annotations`));
        void refresh(assetId);
      },
      async setRating(assetId, rating) {
        await r().api.updateAssetMeta({ asset_id: assetId, rating });
        r().showStatus(rating === 0 ? tr("已清除评分", "Rating cleared") : tr(`已评 ${rating} 星`, `Rated ${rating} stars`), { undoable: true });
        void refresh(null);
      },
      async setFavorite(assetId, favorite) {
        await r().api.updateAssetMeta({ asset_id: assetId, is_favorite: favorite });
        r().showStatus(favorite ? tr("★ 已标星收藏", "★ Added to Favourites") : tr("已取消星标", "Favourite removed"), { undoable: true });
        void refresh(null);
      },
      async trash(assetId) {
        await r().api.updateAssetMeta({ asset_id: assetId, is_archived: true });
        r().showStatus(tr("已淘汰并移入回收站（Ctrl+Z 可撤回）", "Discarded to the Trash (Ctrl+Z to undo)"), { undoable: true });
        void refresh(null);
      },
      async saveTextVersion(content, note) {
        const detail = await r().api.updateTextArtifactVersion({ parentAssetId: current.current, content, editNote: note || null, setAsCover: true });
        mutated(detail, tr("已在线保存为新版本并自动挂载血缘谱系", "Saved as a new version in its lineage"));
      },
      async saveAssetEdit(edit: StageEdit) {
        const detail = await r().api.saveAssetEdit({
          assetId: current.current,
          mode: edit.mode,
          textContent: edit.textContent ?? null,
          bytesBase64: edit.bytesBase64 ?? null,
          title: edit.title ?? null,
          editNote: edit.editNote ?? null,
          fileName: edit.fileName ?? null,
          mimeType: edit.mimeType ?? null,
          mediaType: edit.mediaType ?? null,
          setAsCover: edit.mode === "new_version" && !edit.mediaType,
        });
        const message =
          edit.mode === "overwrite"
            ? tr("已原子覆盖原文件并更新索引（Ctrl+Z 可撤回）", "Original overwritten and the index updated (Ctrl+Z to undo)")
            : edit.mediaType
              ? tr(`已派生 ${edit.title || edit.fileName || "新资产"} 并挂入血缘脉络`, `Made ${edit.title || edit.fileName || "a new asset"} and added it to the lineage`)
              : tr("已另存为新版本并挂载至血缘脉络", "Saved as a new version in its lineage");
        const selectIt = edit.mode === "overwrite" || !edit.mediaType;
        mutated(selectIt ? detail : null, message, edit.mode === "overwrite");
        return detail;
      },
      assetMutated: (detail, message) => mutated(detail, message),
      async extractVideoFrame(assetId, dataUrl, seconds, setAsCover) {
        await r().api.extractVideoFrame({ videoAssetId: assetId, frameBase64: dataUrl, timestampMs: Math.round(seconds * 1000), setAsCover });
        void refresh(assetId);
        r().showStatus(tr("已存为静帧衍生版并关联至当前视频脉络", "Saved the still as a derived version of this video (lineage)"));
      },
      async extractSlideImages() {
        const rows = await r().api.extractPptxImages(current.current);
        void refresh(current.current);
        r().showStatus(tr(`已从演示文稿拆解提取 ${Array.isArray(rows) ? rows.length : 0} 张配图并挂入演化脉络`, `Extracted ${Array.isArray(rows) ? rows.length : 0} pictures from the presentation into its lineage`));
      },
      async extractDocumentImages() {
        try {
          const rows = await r().api.extractDocxImages(current.current);
          void refresh(current.current);
          r().showStatus(tr(`已从 DOCX 拆解提取 ${Array.isArray(rows) ? rows.length : 0} 张内嵌配图并挂入演化脉络`, `Extracted ${Array.isArray(rows) ? rows.length : 0} embedded pictures from the DOCX into its lineage`));
        } catch (failure) {
          r().showStatus(describeError(failure));
        }
      },
      async exportOriginal(assetId) {
        try {
          const detail = await r().api.getAssetDetail(assetId);
          const name = detail.file_name || detail.item.file_name || assetId;
          const target = await saveFileDialog({ title: tr("以语义化文件名导出无损原图", "Export the Lossless Original with a Meaningful Name"), defaultPath: name });
          if (!target) return;
          await busyWhile(`正在导出原文件到 ${target}…`, r().api.exportAsset(detail.file_abs_path, target));
          r().showStatus(tr(`已导出原图：${target.split(/[\\/]/).pop()}`, `Exported the original: ${target.split(/[\\/]/).pop()}`));
        } catch (failure) {
          r().showStatus(tr(`导出原文件失败：${describeError(failure)}`, `Exporting the original failed: ${describeError(failure)}`));
        }
      },
      async openExternally(item) {
        try {
          const url = item.original_url;
          if (url.startsWith("http") && !/^https?:\/\/(127\.0\.0\.1|localhost)[:/]/.test(url)) await r().api.openExternalUrl(url);
          else {
            const detail = await r().api.getAssetDetail(item.id);
            await r().api.revealInFinder(detail.file_abs_path);
            r().showStatus(tr("已在系统文件管理器中定位该文件", "Shown in the file manager"));
          }
        } catch (failure) {
          r().showStatus(tr(`打开外部文件失败：${describeError(failure)}`, `Opening the file failed: ${describeError(failure)}`));
        }
      },
    };
  }, []);

  const AssetViewer = loadedViewer ?? LazyViewer;
  const element = state ? (
    <Suspense fallback={<div className="asset-viewer asset-viewer--loading" />}>
      <AssetViewer
        key={state.startId + state.ids.join(",")}
        initialMode={state.mode}
        startId={state.startId}
        compareIds={state.ids}
        items={root.items}
        actions={actions}
        onCurrent={(id) => (current.current = id)}
        onClose={close}
        jobs={root.jobs}
      />
    </Suspense>
  ) : null;

  return { open: state !== null, openViewer, close, element };
}
