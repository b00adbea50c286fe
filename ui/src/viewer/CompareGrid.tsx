import { useEffect, useRef, useState } from "react";
import type { AssetListItem } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { assetDisplayTitle, displayAddress } from "../media/assetDisplay.ts";
import { sizeLabel } from "./stageModel.ts";
import type { ViewerActions } from "./viewerTypes.ts";
import { compareColumns, nextRating } from "./viewerLogic.ts";
import { tr, useLocalise } from "../i18n/language.ts";

/** Two to four assets side by side with one shared zoom and pan. */
export function CompareGrid({ rows, actions, onClose }: { rows: AssetListItem[]; actions: ViewerActions; onClose(): void }) {
  const t = useLocalise();
  const [tiles, setTiles] = useState(rows);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const hover = useRef<string | null>(null);
  const drag = useRef<{ x: number; y: number } | null>(null);
  const latest = useRef(tiles);
  latest.current = tiles;

  const patch = (id: string, change: Partial<Pick<AssetListItem, "rating" | "is_favorite">>) => setTiles((all) => all.map((t) => (t.id === id ? { ...t, ...change } : t)));
  const rate = (id: string, value: number) => {
    const tile = latest.current.find((t) => t.id === id);
    if (!tile) return;
    const rating = nextRating(tile.rating, value);
    patch(id, { rating });
    actions.setRating(id, rating).catch((f: unknown) => actions.notify(describeError(f)));
  };
  const star = (id: string) => {
    const tile = latest.current.find((t) => t.id === id);
    if (!tile) return;
    patch(id, { is_favorite: !tile.is_favorite });
    actions.setFavorite(id, !tile.is_favorite).catch((f: unknown) => actions.notify(describeError(f)));
  };
  const trash = (id: string) => {
    actions.trash(id).catch((f: unknown) => actions.notify(describeError(f)));
    const left = latest.current.filter((t) => t.id !== id);
    setTiles(left);
    if (left.length === 1) {
      actions.select(left[0]!.id);
      onClose();
    }
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest?.("input, textarea") || event.isComposing) return;
      if (event.key === "Escape") onClose();
      else if (event.key.toLowerCase() === "z") setZoom((z) => (z === 2 ? 1 : 2));
      else if (/^[0-5]$/.test(event.key) && hover.current) rate(hover.current, Number(event.key));
      else if (event.key.toLowerCase() === "s" && hover.current) star(hover.current);
      else return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onClose]);

  return (
    <div className="compare">
      <header className="stage-header">
        <strong>{t(`多作品并排比选 (${tiles.length} 项同步检视)`, `Side-by-Side Compare (${tiles.length} in step)`)}</strong>
        <span className="stage-hint">{t("滚轮同步缩放 · 拖拽同步平移 · 悬停按 0–5 评星 / S 星标 · Z 切 200% · ESC 退出", "Wheel zooms all · drag pans all · hover and press 0–5 to rate / S to favourite · Z for 200% · Esc leaves")}</span>
        <span className="stage-spacer" />
        <button type="button" onClick={() => setZoom((z) => Math.max(1, z / 1.25))}>-</button>
        <span>{Math.round(zoom * 100)}%</span>
        <button type="button" onClick={() => setZoom((z) => Math.min(8, z * 1.25))}>+</button>
        <button type="button" onClick={() => { setZoom(1); setPan({ x: 0, y: 0 }); }}>{t("复位", "Reset")}</button>
        <button type="button" onClick={onClose}>{t("关闭", "Close")}</button>
      </header>
      <div className="compare-grid" data-testid="compare-grid" style={{ gridTemplateColumns: `repeat(${compareColumns(tiles.length)}, 1fr)` }}>
        {tiles.map((t, i) => {
          const id = t.id;
          return (
            <figure
              key={id}
              className="compare-tile"
              onPointerEnter={() => (hover.current = id)}
              onPointerLeave={() => (hover.current = null)}
              onWheel={(e) => setZoom((z) => Math.min(8, Math.max(1, e.deltaY < 0 ? z * 1.15 : z / 1.15)))}
              onDoubleClick={() => setZoom((z) => (z === 2 ? 1 : 2))}
              onPointerDown={(e) => (drag.current = { x: e.clientX - pan.x, y: e.clientY - pan.y })}
              onPointerMove={(e) => drag.current && setPan({ x: e.clientX - drag.current.x, y: e.clientY - drag.current.y })}
              onPointerUp={() => (drag.current = null)}
            >
              <div className="compare-tile__picture">
                <img
                  alt=""
                  draggable={false}
                  src={displayAddress(t.original_url, t.thumb_url, t.file_name, t.mime_type)}
                  style={{ transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }}
                />
              </div>
              <figcaption>
                <span>#{i + 1}</span> <strong>{assetDisplayTitle(t)}</strong>
                <div>
                  {(t.width ?? 0) > 0 ? `${t.width}×${t.height ?? 0} · ` : ""}
                  {sizeLabel(t.file_size)}
                </div>
                <div className="compare-stars">
                  {[1, 2, 3, 4, 5].map((n) => (
                    <button key={n} type="button" aria-label={tr(`${n} 星`, `${n} stars`)} onClick={() => rate(id, n)}>{n <= t.rating ? "★" : "☆"}</button>
                  ))}
                  <button type="button" onClick={() => star(id)}>{t.is_favorite === true ? tr("已星标", "Favourite") : tr("星标", "Favourite")}</button>
                </div>
                <button type="button" className="primary" onClick={() => { actions.select(id); onClose(); }}>{tr("选定此项", "Pick This")}</button>
                <button type="button" onClick={() => trash(id)}>{tr("移入回收站", "Move to Trash")}</button>
              </figcaption>
            </figure>
          );
        })}
      </div>
    </div>
  );
}
