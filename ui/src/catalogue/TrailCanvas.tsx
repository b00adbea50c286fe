import { Maximize2, Star } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type Ref,
  type WheelEvent,
} from "react";
import { providerLabel } from "../media/assetDisplay.ts";
import { CardThumb, kindShortLabel } from "./AssetPreview.tsx";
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
  type PlacedNode,
  type TrailDirection,
  type TrailLayout,
  type View,
} from "./trailLayout.ts";

const MINI_W = 168;
const MINI_H = 104;
const SIZE_STEP = 40;
/** The drawn part of the graph reaches this far past the view and moves in steps of it. */
export const VIEW_STEP = 480;
export const WHEEL_ZOOM = 0.0085;
/** Assumed while the canvas has no measured size yet (or none at all, outside a browser). */
const FALLBACK_SIZE = { w: 960, h: 640 };

export interface Region {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** The part of the graph drawn for a view: what the canvas shows and a step around it, in whole steps. */
export function drawnRegion(view: View, width: number, height: number): Region {
  const step = (value: number, round: (n: number) => number) => round(value / VIEW_STEP) * VIEW_STEP;
  return {
    x0: step(-view.x / view.scale - VIEW_STEP, Math.floor),
    y0: step(-view.y / view.scale - VIEW_STEP, Math.floor),
    x1: step((width - view.x) / view.scale + VIEW_STEP, Math.ceil),
    y1: step((height - view.y) / view.scale + VIEW_STEP, Math.ceil),
  };
}

const NOTHING: Region = { x0: 0, y0: 0, x1: -1, y1: -1 };
const sameRegion = (a: Region, b: Region) => a.x0 === b.x0 && a.y0 === b.y0 && a.x1 === b.x1 && a.y1 === b.y1;

export interface TrailCanvasHandle {
  /** Zooms by `factor` around the centre of the canvas. */
  zoomBy(factor: number): void;
  fit(): void;
}

export interface TrailCanvasProps {
  layout: TrailLayout;
  direction: TrailDirection;
  chainKey: string;
  current: string | null;
  coverId: string | null;
  handle?: Ref<TrailCanvasHandle>;
  /** Told each time the scale changes (panning leaves it alone). */
  onScale(scale: number): void;
  onSelect(id: string): void;
  onOpen?(id: string): void;
  onReparent(childId: string, parentId: string): void;
}

/**
 * The chain drawn as a tree on a pannable, zoomable canvas; a card dropped on another becomes its child.
 * Panning and zooming write the transforms straight to the page: React draws again only when the view
 * reaches another step of the drawn part, so a frame of panning costs no rendering however large the chain.
 */
export function TrailCanvas(props: TrailCanvasProps) {
  const { layout, direction, current, coverId } = props;
  const canvas = useRef<HTMLDivElement>(null);
  const world = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const miniView = useRef<HTMLDivElement>(null);
  const view = useRef<View>({ scale: 1, x: 0, y: 0 });
  const reportedScale = useRef<number | null>(null);
  const size = useRef(FALLBACK_SIZE);
  const [steppedSize, setSteppedSize] = useState({ w: 0, h: 0 });
  // Nothing is drawn before the first fit has placed the view.
  const [region, setRegion] = useState<Region>(NOTHING);
  const regionNow = useRef(region);
  const userMoved = useRef(false);
  const pan = useRef<{ x: number; y: number; vx: number; vy: number } | null>(null);
  const dragging = useRef<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const latest = useRef(props);
  latest.current = props;
  // Stable handlers, so that a change of the drawn part draws only the cards that came into it.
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
  const mini = Math.min(MINI_W / Math.max(1, layout.width), MINI_H / Math.max(1, layout.height));
  const miniScale = useRef(mini);
  miniScale.current = mini;

  /** Shows `next`: transforms written to the page, React told only of a new step or a new scale. */
  const apply = useCallback((next: View) => {
    const scaled = next.scale !== reportedScale.current;
    reportedScale.current = next.scale;
    view.current = next;
    const { w, h } = size.current;
    if (world.current) world.current.style.transform = `translate(${next.x}px, ${next.y}px) scale(${next.scale})`;
    if (grid.current) {
      const cell = Math.max(16, Math.round(24 * next.scale));
      const wrap = (v: number) => ((v % cell) + cell) % cell;
      grid.current.style.backgroundSize = `${cell}px ${cell}px`;
      grid.current.style.transform = `translate(${wrap(next.x) - cell}px, ${wrap(next.y) - cell}px)`;
    }
    if (miniView.current) {
      const m = miniScale.current;
      miniView.current.style.transform = `translate(${(-next.x / next.scale) * m}px, ${(-next.y / next.scale) * m}px)`;
      miniView.current.style.width = `${Math.max(14, (w / next.scale) * m)}px`;
      miniView.current.style.height = `${Math.max(10, (h / next.scale) * m)}px`;
    }
    const drawn = drawnRegion(next, w, h);
    if (!sameRegion(drawn, regionNow.current)) {
      regionNow.current = drawn;
      setRegion(drawn);
    }
    if (scaled) latest.current.onScale(next.scale);
  }, []);

  const measure = useCallback(() => {
    const rect = canvas.current?.getBoundingClientRect();
    size.current = rect && rect.width > 0 && rect.height > 0 ? { w: rect.width, h: rect.height } : FALLBACK_SIZE;
  }, []);

  const fit = useCallback(() => {
    measure();
    userMoved.current = false;
    apply(fitView(layout.width, layout.height, size.current.w, size.current.h));
  }, [layout.width, layout.height, measure, apply]);

  const userView = useCallback(
    (next: View) => {
      userMoved.current = true;
      apply(next);
    },
    [apply],
  );

  useImperativeHandle(
    props.handle,
    () => ({
      zoomBy: (factor) => userView(zoomAround(view.current, factor, size.current.w / 2, size.current.h / 2)),
      fit,
    }),
    [userView, fit],
  );

  // Fit when the chain, the orientation or the node count changes (before the first paint of it).
  useLayoutEffect(fit, [props.chainKey, direction, layout.nodes.length]); // eslint-disable-line react-hooks/exhaustive-deps

  // And when the canvas size changes in 40 px steps, unless the user has moved the view since.
  useEffect(() => {
    const el = canvas.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => {
      const w = entry?.contentRect.width ?? 0;
      const h = entry?.contentRect.height ?? 0;
      if (w > 0 && h > 0) size.current = { w, h };
      const stepped = { w: Math.round(w / SIZE_STEP), h: Math.round(h / SIZE_STEP) };
      setSteppedSize((s) => (s.w === stepped.w && s.h === stepped.h ? s : stepped));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  useEffect(() => {
    if (!userMoved.current) fit();
    else apply(view.current);
  }, [steppedSize]); // eslint-disable-line react-hooks/exhaustive-deps

  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const v = view.current;
    if (event.ctrlKey || event.metaKey) {
      const rect = canvas.current!.getBoundingClientRect();
      userView(zoomAround(v, Math.exp(-event.deltaY * WHEEL_ZOOM), event.clientX - rect.left, event.clientY - rect.top));
    } else {
      userView({ ...v, x: v.x - event.deltaX, y: v.y - event.deltaY });
    }
  };
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if ((event.button !== 0 && event.button !== 1) || (event.target as HTMLElement).closest("[data-node-id]")) return;
    pan.current = { x: event.clientX, y: event.clientY, vx: view.current.x, vy: view.current.y };
    canvas.current?.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const start = pan.current;
    if (!start) return;
    userView({ ...view.current, x: start.vx + event.clientX - start.x, y: start.vy + event.clientY - start.y });
  };
  const endPan = () => {
    pan.current = null;
  };
  const centreOn = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.type === "pointermove" && (event.buttons & 1) === 0) return;
    const box = event.currentTarget.getBoundingClientRect();
    const gx = (event.clientX - box.left) / mini;
    const gy = (event.clientY - box.top) / mini;
    const v = view.current;
    userView({ ...v, x: size.current.w / 2 - gx * v.scale, y: size.current.h / 2 - gy * v.scale });
  };

  return (
    <div
      ref={canvas}
      className="trail-canvas"
      data-testid="trail-canvas"
      onWheel={onWheel}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endPan}
      onPointerCancel={endPan}
      onDoubleClick={(event) => {
        if (!(event.target as HTMLElement).closest("[data-node-id]")) fit();
      }}
    >
      <div ref={grid} className="trail-grid" aria-hidden="true" />
      <div ref={world} className="trail-world" data-testid="trail-world">
        <TrailWorld
          layout={layout}
          direction={direction}
          current={current}
          coverId={coverId}
          dropTarget={dropTarget}
          active={active}
          cardEvents={cardEvents}
          region={region}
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
        <Minimap layout={layout} mini={mini} current={current} coverId={coverId} />
        <div ref={miniView} className="trail-minimap__view" />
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

/** The cards and edges in the drawn part; drawn again when the chain, the current node, the drop target or the part change. */
const TrailWorld = memo(function TrailWorld({
  layout,
  direction,
  current,
  coverId,
  dropTarget,
  active,
  cardEvents,
  region,
}: {
  layout: TrailLayout;
  direction: TrailDirection;
  current: string | null;
  coverId: string | null;
  dropTarget: string | null;
  active: Set<string>;
  cardEvents: CardEvents;
  region: Region;
}) {
  const { x0, y0, x1, y1 } = region;
  if (x1 < x0 || y1 < y0) return null;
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
  return (
    <>
      {/* The edge layer spans the graph and holds only the edges of the drawn part. Its size stays as it
          is while the view moves: a new size or view box would lay every edge label out again. */}
      <svg className="trail-edges" width={layout.width} height={layout.height}>
        {edges.map((edge) => {
          const p = layout.byId.get(edge.parent)!;
          const c = layout.byId.get(edge.child)!;
          const on = active.has(edge.parent) && active.has(edge.child);
          const label = EDGE_LABELS[edge.type];
          const mx = (p.x + c.x) / 2 + CARD_W / 2;
          const my = (p.y + c.y) / 2 + CARD_H / 2;
          return (
            <g
              key={`${edge.parent}-${edge.child}`}
              className="trail-edge"
              data-ends={`${edge.parent} ${edge.child}`}
              data-on={on}
              data-type={edge.type}
            >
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
      {nodes.map((placed) => (
        <TrailCard
          key={placed.id}
          placed={placed}
          isCurrent={placed.id === current}
          isActive={active.has(placed.id)}
          isDrop={dropTarget === placed.id}
          isCover={placed.id === coverId}
          events={cardEvents}
        />
      ))}
    </>
  );
});

/** One version's card; kept as it is while it stays in the drawn part. */
const TrailCard = memo(function TrailCard({
  placed,
  isCurrent,
  isActive,
  isDrop,
  isCover,
  events,
}: {
  placed: PlacedNode;
  isCurrent: boolean;
  isActive: boolean;
  isDrop: boolean;
  isCover: boolean;
  events: CardEvents;
}) {
  const { node, id } = placed;
  const title = node.title || node.file_name || `版本 V${placed.version}`;
  return (
    <div
      className="trail-card"
      data-node-id={id}
      data-current={isCurrent}
      data-active={isActive}
      data-drop={isDrop}
      draggable
      style={{ left: placed.x, top: placed.y, width: CARD_W, height: CARD_H }}
      onClick={() => events.select(id)}
      onDoubleClick={() => events.open(id)}
      onDragStart={(event) => {
        event.dataTransfer?.setData("text/plain", id);
        events.dragStart(id);
      }}
      onDragEnd={events.dragEnd}
      onDragOver={(event) => {
        if (events.dragOver(id)) event.preventDefault();
      }}
      onDragLeave={() => events.dragLeave(id)}
      onDrop={(event) => {
        event.preventDefault();
        events.drop(id, event.dataTransfer?.getData("text/plain") ?? null);
      }}
    >
      <div className="trail-card__head">
        {isCover && <Star size={12} className="trail-card__star" aria-label="定稿封面" />}
        <span className="trail-card__title">{title}</span>
        <span className="cat-chip">{originLabel(node.origin_type)}</span>
      </div>
      <div className="trail-card__media">
        <CardThumb asset={node} />
        {events.canOpen() && (
          <button
            type="button"
            className="trail-card__zoom"
            title="全屏检视"
            aria-label="全屏检视"
            onClick={(event) => {
              event.stopPropagation();
              events.open(id);
            }}
          >
            <Maximize2 size={11} />
          </button>
        )}
      </div>
      <div className="trail-card__foot">
        <strong>V{placed.version}</strong>
        <span>{node.provider ? providerLabel(node.provider) : kindShortLabel(node)}</span>
        <span>{captureDate(node.source_created_at)}</span>
      </div>
      {isDrop && <div className="trail-card__hint">松开设为父版本</div>}
    </div>
  );
});

/** The colours of the minimap, from the theme's variables. */
function minimapColours(el: Element) {
  const style = getComputedStyle(el);
  const colour = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    edge: colour("--border-strong", "#666"),
    node: colour("--text-tertiary", "#999"),
    current: colour("--accent", "#2ea3a8"),
    cover: colour("--gold", "#d4a017"),
  };
}

/**
 * The whole graph in small: edges as lines between card centres, cards as rectangles (the current one
 * in the accent colour, the cover in gold). Painted on a canvas, since a lineage of a thousand versions
 * would be two thousand shapes in the page; painted again when the theme changes.
 */
const Minimap = memo(function Minimap({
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
  const ref = useRef<HTMLCanvasElement>(null);
  const [theme, setTheme] = useState(() => document.documentElement.getAttribute("data-theme"));
  useEffect(() => {
    const watcher = new MutationObserver(() => setTheme(document.documentElement.getAttribute("data-theme")));
    watcher.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => watcher.disconnect();
  }, []);
  useEffect(() => {
    const canvas = ref.current;
    // Without 2D canvas support (a page model without graphics) there is nothing to paint.
    const ctx = canvas && typeof CanvasRenderingContext2D !== "undefined" ? canvas.getContext("2d") : null;
    if (!canvas || !ctx) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(MINI_W * ratio);
    canvas.height = Math.round(MINI_H * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const colours = minimapColours(canvas);
    ctx.clearRect(0, 0, MINI_W, MINI_H);
    ctx.strokeStyle = colours.edge;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (const edge of layout.edges) {
      const p = layout.byId.get(edge.parent);
      const c = layout.byId.get(edge.child);
      if (!p || !c) continue;
      ctx.moveTo((p.x + CARD_W / 2) * mini, (p.y + CARD_H / 2) * mini);
      ctx.lineTo((c.x + CARD_W / 2) * mini, (c.y + CARD_H / 2) * mini);
    }
    ctx.stroke();
    const w = Math.max(8, CARD_W * mini);
    const h = Math.max(6, CARD_H * mini);
    ctx.fillStyle = colours.node;
    for (const p of layout.nodes) if (p.id !== current && p.id !== coverId) ctx.fillRect(p.x * mini, p.y * mini, w, h);
    for (const [id, fill] of [
      [coverId, colours.cover],
      [current, colours.current],
    ] as const) {
      const p = id ? layout.byId.get(id) : undefined;
      if (!p) continue;
      ctx.fillStyle = fill;
      ctx.fillRect(p.x * mini, p.y * mini, w, h);
    }
  }, [layout, mini, current, coverId, theme]);
  return <canvas ref={ref} className="trail-minimap__map" style={{ width: MINI_W, height: MINI_H }} data-testid="trail-minimap" />;
});
