import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AssetListItem } from "../bridge/records.ts";
import { CARD_SIZE, normalizeDisplayPrefs } from "../layout/layoutValues.ts";
import type { CardActions } from "./AssetCard.tsx";
import { Gallery, SCROLL_SETTLE_MS } from "./Gallery.tsx";

const items = Array.from({ length: 600 }, (_, i) => ({
  id: `ast_${i}`,
  media_type: "image",
  mime_type: "image/webp",
  width: 400,
  height: 300,
  dominant_hex: "#3366aa",
  thumb_url: `http://127.0.0.1:9/v1/media/thumb/ast_${i}`,
})) as unknown as AssetListItem[];

const actions: CardActions = {
  onClick: () => {},
  onToggleTick: () => {},
  onToggleFavorite: () => {},
  onDiscard: () => {},
  dragIds: (id) => [id],
};

function Harness() {
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div ref={scrollRef} data-testid="scroller">
      <Gallery
        items={items}
        layout="grid"
        cardSize={CARD_SIZE.initial}
        display={normalizeDisplayPrefs(undefined)}
        sortBy="newest"
        scrollRef={scrollRef}
        hasMore={false}
        loadingMore={false}
        onLoadMore={() => {}}
        selectedId={null}
        ticked={new Set()}
        actions={actions}
        onCardSizeChange={() => {}}
      />
    </div>
  );
}

/** Ids of the drawn cards that show their picture, and of those still waiting for it. */
function faces(container: HTMLElement) {
  const cards = [...container.querySelectorAll<HTMLElement>("[data-asset-id]")];
  return {
    pictured: cards.filter((card) => card.querySelector("img")).map((card) => card.dataset.assetId),
    waiting: cards.filter((card) => card.querySelector("[data-deferred]")).map((card) => card.dataset.assetId),
  };
}

describe("gallery pictures while scrolling", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  /** Moves the scroller to `top` and lets `ms` pass for the frame that reads it. */
  function scrollTo(scroller: HTMLElement, top: number, ms: number) {
    act(() => {
      // The test DOM has no layout: the scroll position and the grid's place on screen are set here.
      Object.defineProperty(scroller, "scrollTop", { value: top, configurable: true });
      const grid = scroller.querySelector(".gallery")!;
      grid.getBoundingClientRect = () => ({ top: -top }) as DOMRect;
      scroller.dispatchEvent(new Event("scroll"));
      vi.advanceTimersByTime(ms);
    });
  }

  it("holds back the pictures of cards a fast scroll brings in until it settles, and keeps those already shown", () => {
    const { container, getByTestId } = render(<Harness />);
    const scroller = getByTestId("scroller");
    const atTop = faces(container);
    expect(atTop.pictured.length).toBeGreaterThan(0);
    expect(atTop.waiting).toEqual([]);

    // 1,200 px in one frame: far above two screens a second.
    scrollTo(scroller, 1200, 16);
    const flying = faces(container);
    expect(flying.waiting.length).toBeGreaterThan(0);
    expect(flying.waiting.some((id) => atTop.pictured.includes(id))).toBe(false);
    expect(flying.pictured.every((id) => atTop.pictured.includes(id))).toBe(true);

    act(() => vi.advanceTimersByTime(SCROLL_SETTLE_MS + 20));
    const settled = faces(container);
    expect(settled.waiting).toEqual([]);
    expect(settled.pictured).toEqual(expect.arrayContaining(flying.waiting));
  });

  it("loads the pictures at once when the scroll is slow", () => {
    const { container, getByTestId } = render(<Harness />);
    const scroller = getByTestId("scroller");
    for (let top = 60; top <= 1200; top += 60) scrollTo(scroller, top, 100);
    const { pictured, waiting } = faces(container);
    expect(waiting).toEqual([]);
    expect(pictured).toContain("ast_30");
  });
});
