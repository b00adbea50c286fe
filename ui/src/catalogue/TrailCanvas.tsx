import { Maximize2, Star } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type WheelEvent } from "react";
import { providerLabel } from "../media/assetDisplay.ts";
import { kindShortLabel } from "./AssetPreview.tsx";
import {
  activePath,
  captureDate,
  CARD_H,
  CARD_W,
  EDGE_LABELS,
  edgePath,
  fitView,
  originLabel,
  zoomAround,
  type TrailDirection,
  type TrailLayout,
  type View,
} from "./trailLayout.ts";

const str = (value: unknown) => (typeof value === "string" ? value : "");
const MINI_W = 168;
const MINI_H = 104;
const SIZE_STEP = 40;
const VIEW_STEP = 480;
export const WHEEL_ZOOM = 0.0085;

export interface TrailCanvasProps {
  layout: TrailLayout;
  direction: TrailDirection;
  chainKey: string;
  current: string | null;
  coverId: string | null;
  view: View;
  /** Raised to have the canvas fit the graph again. */
  fitRequest: number;
  onView(view: View, byUser: boolean): void;
  onSelect(id: string): void;
  onOpen?(id: string): void;
  onReparent(childId: string, parentId: string): void;
}

/** The chain drawn as a tree on a pannable, zoomable canvas; a card dropped on another becomes its child. */
export function TrailCanvas(props: TrailCanvasProps) {
  const { layout, direction, current, coverId, view, onView } = props;
  const canvas = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const userMoved = useRef(false);
  const pan = useRef<{ x: number; y: number; vx: number; vy: number } | null>(null);
  const dragging = useRef<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const latest = useRef(props);
  latest.current = props;
  // Stable handlers, so that panning and zooming do not draw the cards again.
  const cardEvents = useMemo<CardEvents>(
    () => ({
      select: (id) => latest.current.onSelect(id),
      open: (id) => latest.current.onOpen?.(id),
      canOpen: () => latest.current.onOpen !== undefined,
      dragStart: (id) => {
        dragging.current = id;
      },
      dragEnd: () => {
        dragging.current = null;
        setDropTarget(null);
      },
      dragOver: (id) => {
        if (!dragging.current || dragging.current === id) return false;
        setDropTarget(id);
        return true;
      },
      dragLeave: (id) => setDropTarget((t) => (t === id ? null : t)),
      drop: (id, fallback) => {
        const child = dragging.current ?? fallback;
        dragging.current = null;
        setDropTarget(null);
        if (child && child !== id) latest.current.onReparent(child, id);
      },
    }),
    [],
  );
  const active = useMemo(() => activePath(layout, current), [layout, current]);

  const fit = useCallback(() => {
    const rect = canvas.current?.getBoundingClientRect();
    if (!rect) return;
    userMoved.current = false;
    onView(fitView(layout.width, layout.height, rect.width || 960, rect.height || 640), false);
  }, [layout.width, layout.height, onView]);

  // Fit when the chain, the orientation or the node count changes (before the first paint of it).
  useLayoutEffect(fit, [props.chainKey, direction, layout.nodes.length, props.fitRequest]); // eslint-disable-line react-hooks/exhaustive-deps

  // And when the canvas size changes in 40 px steps, unless the user has moved the view since.
  useEffect(() => {
    const el = canvas.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => {
      const w = Math.round((entry?.contentRect.width ?? 0) / SIZE_STEP);
      const h = Math.round((entry?.contentRect.height ?? 0) / SIZE_STEP);
      setSize((s) => (s.w === w && s.h === h ? s : { w, h }));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  useEffect(() => {
    if (!userMoved.current) fit();
  }, [size]); // eslint-disable-line react-hooks/exhaustive-deps

  const userView = (next: View) => {
    userMoved.current = true;
    onView(next, true);
  };
  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const rect = canvas.current!.getBoundingClientRect();
    if (event.ctrlKey || event.metaKey) {
      userView(zoomAround(view, Math.exp(-event.deltaY * WHEEL_ZOOM), event.clientX - rect.left, event.clientY - rect.top));
    } else {
      userView({ ...view, x: view.x - event.deltaX, y: view.y - event.deltaY });
    }
  };
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if ((event.button !== 0 && event.button !== 1) || (event.target as HTMLElement).closest("[data-node-id]")) return;
    pan.current = { x: event.clientX, y: event.clientY, vx: view.x, vy: view.y };
    canvas.current?.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const start = pan.current;
    if (!start) return;
    userView({ ...view, x: start.vx + event.clientX - start.x, y: start.vy + event.clientY - start.y });
  };
  const endPan = () => {
    pan.current = null;
  };

  const grid = Math.max(16, Math.round(24 * view.scale));
  // Only the part of the graph in view (and a margin) is drawn; the part moves in steps.
  const box = canvas.current?.getBoundingClientRect();
  const shown =
    box && box.width > 0
      ? {
          x0: Math.floor((-view.x / view.scale - VIEW_STEP) / VIEW_STEP) * VIEW_STEP,
          y0: Math.floor((-view.y / view.scale - VIEW_STEP) / VIEW_STEP) * VIEW_STEP,
          x1: Math.ceil(((box.width - view.x) / view.scale + VIEW_STEP) / VIEW_STEP) * VIEW_STEP,
          y1: Math.ceil(((box.height - view.y) / view.scale + VIEW_STEP) / VIEW_STEP) * VIEW_STEP,
        }
      : { x0: -Infinity, y0: -Infinity, x1: Infinity, y1: Infinity };
  const scaleX = MINI_W / Math.max(1, layout.width);
  const scaleY = MINI_H / Math.max(1, layout.height);
  const mini = Math.min(scaleX, scaleY);
  const rect = canvas.current?.getBoundingClientRect();
  const visible = {
    x: (-view.x / view.scale) * mini,
    y: (-view.y / view.scale) * mini,
    w: Math.max(14, ((rect?.width ?? 0) / view.scale) * mini),
    h: Math.max(10, ((rect?.height ?? 0) / view.scale) * mini),
  };
  const centreOn = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.type === "pointermove" && (event.buttons & 1) === 0) return;
    const box = event.currentTarget.getBoundingClientRect();
    const gx = (event.clientX - box.left) / mini;
    const gy = (event.clientY - box.top) / mini;
    const r = canvas.current?.getBoundingClientRect();
    userView({ ...view, x: (r?.width ?? 0) / 2 - gx * view.scale, y: (r?.height ?? 0) / 2 - gy * view.scale });
  };

  return (
    <div
      ref={canvas}
      className="trail-canvas"
      data-testid="trail-canvas"
      style={{
        backgroundSize: `${grid}px ${grid}px`,
        backgroundPosition: `${view.x}px ${view.y}px`,
      }}
      onWheel={onWheel}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endPan}
      onPointerCancel={endPan}
      onDoubleClick={(event) => {
        if (!(event.target as HTMLElement).closest("[data-node-id]")) fit();
      }}
    >
      <div
        className="trail-world"
        data-testid="trail-world"
        style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.scale})` }}
      >
        <TrailWorld
          layout={layout}
          direction={direction}
          current={current}
          coverId={coverId}
          dropTarget={dropTarget}
          active={active}
          cardEvents={cardEvents}
          x0={shown.x0}
          y0={shown.y0}
          x1={shown.x1}
          y1={shown.y1}
        />
      </div>
      <div
        className="trail-minimap"
        style={{ width: MINI_W, height: MINI_H }}
        onPointerDown={(event) => {
          event.stopPropagation();
          centreOn(event);
        }}
        onPointerMove={centreOn}
      >
        <svg width={MINI_W} height={MINI_H}>
          <MinimapShapes layout={layout} mini={mini} current={current} coverId={coverId} />
        </svg>
        <div
          className="trail-minimap__view"
          style={{ transform: `translate(${visible.x}px, ${visible.y}px)`, width: visible.w, height: visible.h }}
        />
      </div>
    </div>
  );
}

interface CardEvents {
  select(id: string): void;
  open(id: string): void;
  canOpen(): boolean;
  dragStart(id: string): void;
  dragEnd(): void;
  dragOver(id: string): boolean;
  dragLeave(id: string): void;
  drop(id: string, fallback: string | null): void;
}

/** The cards and edges; drawn again only when the chain, the current node or the drop target change. */
const TrailWorld = memo(function TrailWorld({
  layout,
  direction,
  current,
  coverId,
  dropTarget,
  active,
  cardEvents,
  x0,
  y0,
  x1,
  y1,
}: {
  layout: TrailLayout;
  direction: TrailDirection;
  current: string | null;
  coverId: string | null;
  dropTarget: string | null;
  active: Set<string>;
  cardEvents: CardEvents;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}) {
  const inView = (left: number, top: number, right: number, bottom: number) =>
    right >= x0 && left <= x1 && bottom >= y0 && top <= y1;
  const nodes = layout.nodes.filter((n) => inView(n.x, n.y, n.x + CARD_W, n.y + CARD_H));
  const edges = layout.edges.filter((edge) => {
    const p = layout.byId.get(edge.parent);
    const c = layout.byId.get(edge.child);
    return (
      p !== undefined &&
      c !== undefined &&
      inView(Math.min(p.x, c.x), Math.min(p.y, c.y), Math.max(p.x, c.x) + CARD_W, Math.max(p.y, c.y) + CARD_H)
    );
  });
  const ex0 = Math.max(0, x0);
  const ey0 = Math.max(0, y0);
  const ex1 = Math.max(ex0 + 1, Math.min(layout.width, x1));
  const ey1 = Math.max(ey0 + 1, Math.min(layout.height, y1));
  return (
    <>
      {/* The edge layer covers only the drawn part of a large graph. */}
      <svg
        className="trail-edges"
        style={{ left: ex0, top: ey0 }}
        width={ex1 - ex0}
        height={ey1 - ey0}
        viewBox={`${ex0} ${ey0} ${ex1 - ex0} ${ey1 - ey0}`}
      >
        {edges.map((edge) => {
          const p = layout.byId.get(edge.parent);
          const c = layout.byId.get(edge.child);
          if (!p || !c) return null;
          const on = active.has(edge.parent) && active.has(edge.child);
          const label = EDGE_LABELS[edge.type];
          const mx = (p.x + c.x) / 2 + CARD_W / 2;
          const my = (p.y + c.y) / 2 + CARD_H / 2;
          return (
            <g key={`${edge.parent}-${edge.child}`} className="trail-edge" data-on={on} data-type={edge.type}>
              <path d={edgePath(p, c, direction)} strokeDasharray={edge.type === "ai_reference" ? "6 5" : undefined} />
              {label && (
                <text x={direction === "vertical" ? mx : (p.x + CARD_W + c.x) / 2} y={direction === "vertical" ? (p.y + CARD_H + c.y) / 2 : my}>
                  {label}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      {nodes.map((placed) => {
        const { node, id } = placed;
        const title = str(node.title) || str(node.file_name) || `版本 V${placed.version}`;
        return (
          <div
            key={id}
            className="trail-card"
            data-node-id={id}
            data-current={id === current}
            data-active={active.has(id)}
            data-drop={dropTarget === id}
            draggable
            style={{ left: placed.x, top: placed.y, width: CARD_W, height: CARD_H }}
            onClick={() => cardEvents.select(id)}
            onDoubleClick={() => cardEvents.open(id)}
            onDragStart={(event) => {
              event.dataTransfer?.setData("text/plain", id);
              cardEvents.dragStart(id);
            }}
            onDragEnd={cardEvents.dragEnd}
            onDragOver={(event) => {
              if (cardEvents.dragOver(id)) event.preventDefault();
            }}
            onDragLeave={() => cardEvents.dragLeave(id)}
            onDrop={(event) => {
              event.preventDefault();
              cardEvents.drop(id, event.dataTransfer?.getData("text/plain") ?? null);
            }}
          >
            <div className="trail-card__head">
              {id === coverId && <Star size={12} className="trail-card__star" aria-label="定稿封面" />}
              <span className="trail-card__title">{title}</span>
              <span className="cat-chip">{originLabel(node.origin_type)}</span>
            </div>
            <div className="trail-card__media">
              {str(node.thumb_url) ? <img src={str(node.thumb_url)} alt="" draggable={false} /> : <span className="cat-badge">{kindShortLabel(node)}</span>}
              {cardEvents.canOpen() && (
              <button
                type="button"
                className="trail-card__zoom"
                title="全屏检视"
                aria-label="全屏检视"
                onClick={(event) => {
                  event.stopPropagation();
                  cardEvents.open(id);
                }}
              >
                <Maximize2 size={11} />
              </button>
              )}
            </div>
            <div className="trail-card__foot">
              <strong>V{placed.version}</strong>
              <span>{str(node.provider) ? providerLabel(str(node.provider)) : kindShortLabel(node)}</span>
              <span>{captureDate(Number(node.source_created_at ?? 0))}</span>
            </div>
            {dropTarget === id && <div className="trail-card__hint">松开设为父版本</div>}
          </div>
        );
      })}
    </>
  );
});

const MinimapShapes = memo(function MinimapShapes({
  layout,
  mini,
  current,
  coverId,
}: {
  layout: TrailLayout;
  mini: number;
  current: string | null;
  coverId: string | null;
}) {
  return (
    <>
    {layout.edges.map((edge) => {
      const p = layout.byId.get(edge.parent);
      const c = layout.byId.get(edge.child);
      return p && c ? (
        <line
          key={`${edge.parent}-${edge.child}`}
          x1={(p.x + CARD_W / 2) * mini}
          y1={(p.y + CARD_H / 2) * mini}
          x2={(c.x + CARD_W / 2) * mini}
          y2={(c.y + CARD_H / 2) * mini}
        />
      ) : null;
    })}
    {layout.nodes.map((p) => (
      <rect
        key={p.id}
        x={p.x * mini}
        y={p.y * mini}
        width={Math.max(8, CARD_W * mini)}
        height={Math.max(6, CARD_H * mini)}
        data-kind={p.id === current ? "current" : p.id === coverId ? "cover" : "node"}
      />
    ))}
    </>
  );
});
