import { GitBranchPlus, HardDriveDownload } from "lucide-react";
import type { DropOverlayState } from "./useImportHandlers.ts";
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
