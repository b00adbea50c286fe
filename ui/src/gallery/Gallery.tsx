import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { AssetListItem } from "../bridge/records.ts";
import { CARD_SIZE, clamp, type DisplayPrefs, type ViewLayout } from "../layout/layoutValues.ts";
import { AssetCard, type CardActions } from "./AssetCard.tsx";
import { createGalleryLayouter, groupingOn, visibleBoxes, wantsNextPage } from "./galleryLayout.ts";
import "./gallery.css";
import { useLanguage, useLocalise } from "../i18n/language.ts";

const MEASURE_DEFAULT_WIDTH = 960;
const MEASURE_DEFAULT_HEIGHT = 900;
const WHEEL_STEP = 18;
/**
 * Above this speed (about two screens a second) the cards that come into view do not ask
 * for their pictures: each thumbnail is around a hundred kilobytes to load and decode, and
 * at this pace it would be gone from the screen soon after it arrived. They ask once the
 * scroll slows down or stops.
 */
export const FAST_SCROLL_PX_PER_S = 2000;
export const SCROLL_SETTLE_MS = 150;

export interface GalleryProps {
  items: AssetListItem[];
  layout: ViewLayout;
  cardSize: number;
  display: DisplayPrefs;
  sortBy: string;
  /** The scrolling content area the gallery sits in. */
  scrollRef: RefObject<HTMLElement | null>;
  hasMore: boolean;
  loadingMore: boolean;
  onLoadMore(): void;
  selectedId: string | null;
  ticked: ReadonlySet<string>;
  actions: CardActions;
  onCardSizeChange(size: number): void;
}

interface Viewport {
  top: number;
  height: number;
}

/**
 * The gallery grid: lays out every loaded item, renders only those near the visible band.
 * Its props are stable between the root's renders for other reasons (a service status, the
 * detail of the selection, a status line), which then leave the grid alone, also mid-scroll.
 */
export const Gallery = memo(function Gallery({
  items,
  layout,
  cardSize,
  display,
  sortBy,
  scrollRef,
  hasMore,
  loadingMore,
  onLoadMore,
  selectedId,
  ticked,
  actions,
  onCardSizeChange,
}: GalleryProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  // Unknown until the grid has been measured: no card is drawn at a guessed width, which would
  // lay every first card out twice before the first paint.
  const [measured, setWidth] = useState<number | null>(null);
  const width = measured ?? MEASURE_DEFAULT_WIDTH;
  const [viewport, setViewport] = useState<Viewport>({ top: 0, height: MEASURE_DEFAULT_HEIGHT });
  const [flying, setFlying] = useState(false);
  const [now] = useState(() => Date.now());
  // The date headers are worded when the layout is made.
  const language = useLanguage();
  const t = useLocalise();

  // A page appended to the list lays out only its own items.
  const [layoutOf] = useState(createGalleryLayouter);
  const geometry = useMemo(
    () => layoutOf(items, { layout, width, cardSize, display, sortBy, now, language }),
    [layoutOf, items, layout, width, cardSize, display, sortBy, now, language],
  );

  // The grid's own width; tiny widths (a collapsing panel) are not worth a new layout.
  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const measure = () => {
      const next = host.clientWidth;
      if (next > 100) setWidth((prev) => (prev === next ? prev : next));
      else setWidth((prev) => prev ?? MEASURE_DEFAULT_WIDTH);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(host);
    return () => observer.disconnect();
  }, []);

  // Scroll position of the content area relative to the grid, read at most once a frame.
  const latest = useRef({ geometry, hasMore, loadingMore, onLoadMore, viewport });
  latest.current = { geometry, hasMore, loadingMore, onLoadMore, viewport };
  // The first item on screen and how far below the top it sits, to keep it in view across re-layouts.
  const anchor = useRef<{ key: string; offset: number } | null>(null);
  const gridOffset = () => {
    const scroller = scrollRef.current;
    const host = hostRef.current;
    if (!scroller || !host) return 0;
    return host.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  };
  useEffect(() => {
    const scroller = scrollRef.current;
    const host = hostRef.current;
    if (!scroller || !host) return;
    let frame = 0;
    let settle: ReturnType<typeof setTimeout> | undefined;
    let last = { top: -1, at: 0 };
    const read = () => {
      frame = 0;
      const top = Math.max(0, scroller.scrollTop - gridOffset());
      const height = scroller.clientHeight || MEASURE_DEFAULT_HEIGHT;
      const at = performance.now();
      if (last.top >= 0 && at > last.at && (Math.abs(top - last.top) * 1000) / (at - last.at) > FAST_SCROLL_PX_PER_S) {
        setFlying(true);
        clearTimeout(settle);
        settle = setTimeout(() => setFlying(false), SCROLL_SETTLE_MS);
      }
      last = { top, at };
      const { viewport: prev, geometry: g } = latest.current;
      const first = visibleBoxes(g, top, top + height).find((box) => box.kind === "item" && box.top + box.height > top);
      // At the very top nothing needs keeping: the top stays the top.
      anchor.current = first && top > 0 ? { key: first.key, offset: first.top - top } : null;
      if (Math.abs(top - prev.top) >= 24 || Math.abs(height - prev.height) >= 16) setViewport({ top, height });
      const state = latest.current;
      if (wantsNextPage(g.totalHeight, top, height, state.hasMore, state.loadingMore)) state.onLoadMore();
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(read);
    };
    read();
    scroller.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      clearTimeout(settle);
      scroller.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
    };
  }, [scrollRef]);

  // A new width, card size, gap or grouping moves every card: keep the first visible one where it was.
  const grouping = groupingOn(display, sortBy, layout);
  const relayout = useRef({ width, cardSize, gap: display.cellGap, grouping });
  useLayoutEffect(() => {
    const before = relayout.current;
    relayout.current = { width, cardSize, gap: display.cellGap, grouping };
    const changed =
      before.width !== width || before.cardSize !== cardSize || before.gap !== display.cellGap || before.grouping !== grouping;
    const scroller = scrollRef.current;
    const kept = anchor.current;
    if (!changed || !scroller || !kept) return;
    const box = geometry.boxes.find((candidate) => candidate.key === kept.key);
    if (box) scroller.scrollTop = gridOffset() + box.top - kept.offset;
  }, [geometry]);

  // A short list may not fill the screen: ask for more without waiting for a scroll.
  useEffect(() => {
    if (wantsNextPage(geometry.totalHeight, viewport.top, viewport.height, hasMore, loadingMore)) onLoadMore();
  }, [geometry.totalHeight, viewport, hasMore, loadingMore, onLoadMore]);

  // Ctrl (or the Meta key) with the wheel resizes the cards instead of scrolling.
  const cardSizeRef = useRef(cardSize);
  cardSizeRef.current = cardSize;
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.metaKey && !event.ctrlKey) return;
      event.preventDefault();
      const step = event.deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP;
      onCardSizeChange(clamp(cardSizeRef.current + step, CARD_SIZE.sliderMin, CARD_SIZE.wheelMax));
    };
    host.addEventListener("wheel", onWheel, { passive: false });
    return () => host.removeEventListener("wheel", onWheel);
  }, [onCardSizeChange]);

  const shown = measured === null ? [] : visibleBoxes(geometry, viewport.top, viewport.top + viewport.height);
  const fit = layout === "grid" ? display.gridFit : "cover";
  const style = {
    height: geometry.totalHeight,
    "--card-radius": `${display.cornerRadius}px`,
    "--card-border": `${display.borderWidth}px`,
  } as React.CSSProperties;

  return (
    <div ref={hostRef} className="gallery" data-layout={layout} style={style}>
      {shown.map((box) => {
        if (box.kind === "header") {
          if (layout === "list") {
            return (
              <div key={box.key} className="gallery-list-header" style={{ top: box.top, width: box.width }}>
                <span />
                <span />
                <span>{t("名称", "Name")}</span>
                <span>{t("形态", "Kind")}</span>
                <span>{t("格式", "Format")}</span>
                <span>{t("来源", "Source")}</span>
                <span>{t("大小", "Size")}</span>
                <span>{t("日期", "Date")}</span>
                <span />
              </div>
            );
          }
          return (
            <div key={box.key} className="gallery-date-header" style={{ top: box.top, width: box.width }}>
              <span className="gallery-date-header__label">{box.label}</span>
              <span className="gallery-date-header__count tabular-nums">{t(`${box.count} 项`, `${box.count} items`)}</span>
            </div>
          );
        }
        const item = items[box.index]!;
        const id = item.id;
        return (
          <div
            key={box.key}
            className="gallery-slot"
            data-index={box.index}
            style={{ transform: `translate(${box.left}px, ${box.top}px)`, width: box.width, height: box.height }}
          >
            <AssetCard
              item={item}
              variant={layout === "list" ? "row" : "tile"}
              width={box.width}
              mediaHeight={box.mediaHeight}
              fit={fit}
              showTitle={display.showTitle}
              showMeta={display.showMeta}
              selected={id === selectedId}
              ticked={ticked.has(id)}
              deferImage={flying}
              actions={actions}
            />
          </div>
        );
      })}
    </div>
  );
});
