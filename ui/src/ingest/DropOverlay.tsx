import { GitBranchPlus, HardDriveDownload, Loader2 } from "lucide-react";
import type { DropOverlayState, UploadProgressState } from "./useImportHandlers.ts";
import "./ingest.css";

/**
 * The full-window layer drawn while files are dragged over the window: one card for a plain
 * import, and a second for new versions of the open asset when a detail is open. It lets the
 * pointer through, so the drag events keep reaching the window.
 */
export function DropOverlay({ state, detailTitle }: { state: DropOverlayState; detailTitle: string | null }) {
  if (!state.active) return null;
  const derive = detailTitle !== null && state.zone === "derive";
  return (
    <div className="drop-overlay" data-testid="drop-overlay" data-zone={state.zone}>
      <div className="drop-overlay__cards">
        <div className="drop-card" data-highlight={!derive}>
          <HardDriveDownload size={30} aria-hidden="true" />
          <strong>直接入库（归入当前项目）</strong>
          <span>释放文件即可无损归档至本地资产库，支持图像、视频、PPT、PDF、MD、SVG、HTML 与代码</span>
        </div>
        {detailTitle !== null && (
          <div className="drop-card drop-card--derive" data-highlight={derive}>
            <GitBranchPlus size={30} aria-hidden="true" />
            <strong>关联为当前作品衍生版 (V+1)</strong>
            <span>将挂载至「{detailTitle}」的演变谱系树下</span>
          </div>
        )}
      </div>
    </div>
  );
}

function megabytes(bytes: number): string {
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

/** The files of a page drop on their way to the core, with the way to stop them. */
export function UploadProgress({ upload }: { upload: UploadProgressState | null }) {
  if (!upload) return null;
  const percent = upload.total > 0 ? Math.min(100, (upload.sent / upload.total) * 100) : 100;
  return (
    <div className="upload-progress notice-card glass-popover" role="status" aria-label="上传拖入的文件">
      <div className="notice-card__head">
        <Loader2 className="notice-spin" size={13} aria-hidden="true" />
        <span className="notice-card__title">正在上传 {upload.files} 个文件</span>
        <span className="tabular-nums">
          {megabytes(upload.sent)} / {megabytes(upload.total)}
        </span>
        <button type="button" className="link-button" onClick={upload.cancel}>
          取消
        </button>
      </div>
      <div className="notice-bar">
        <div style={{ width: `${Math.max(3, percent)}%` }} />
      </div>
    </div>
  );
}
