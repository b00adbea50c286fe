import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lineageNode } from "../bridge/recordFixtures.ts";
import { TrailCanvas, VIEW_STEP } from "./TrailCanvas.tsx";
import { activePath, CARD_H, CARD_W, layoutTrail, type TrailLayout } from "./trailLayout.ts";

/** A lineage like a long working session: mostly each version from the one before, one in four a branch off an older one. */
function lineage(members: number) {
  let seed = 7;
  const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
  const nodes = [];
  const edges = [];
  for (let i = 0; i < members; i++) {
    nodes.push(lineageNode({ id: `n${i}`, file_name: `v${i}.png`, source_created_at: 1_000 + i }));
    if (i > 0) {
      const parent = random() < 0.25 ? Math.floor(random() * i) : i - 1;
      edges.push({ parent_asset_id: `n${parent}`, child_asset_id: `n${i}`, edge_type: "ai_iterate" });
    }
  }
  return { nodes, edges };
}

const CANVAS = { width: 1180, height: 650 };

/** The view the world is drawn with, read back from its transform. */
function shownView() {
  const match = /translate\((-?[\d.]+)px, (-?[\d.]+)px\) scale\(([\d.]+)\)/.exec(screen.getByTestId("trail-world").style.transform);
  expect(match).not.toBeNull();
  const [x, y, scale] = match!.slice(1).map(Number) as [number, number, number];
  return { x, y, scale };
}

/** Whether a box of the graph overlaps its visible part grown by `grow` graph pixels each way. */
function overlapsView(grow: number) {
  const { x, y, scale } = shownView();
  const [left, top] = [-x / scale - grow, -y / scale - grow];
  const [right, bottom] = [(CANVAS.width - x) / scale + grow, (CANVAS.height - y) / scale + grow];
  return (x0: number, y0: number, x1: number, y1: number) => x1 >= left && x0 <= right && y1 >= top && y0 <= bottom;
}

/** Ids of the cards overlapping the visible part of the graph, grown by `grow` graph pixels each way. */
function cardsWithin(layout: TrailLayout, grow: number) {
  const overlaps = overlapsView(grow);
  return new Set(layout.nodes.filter((n) => overlaps(n.x, n.y, n.x + CARD_W, n.y + CARD_H)).map((n) => n.id));
}

const drawnIds = (container: HTMLElement) =>
  [...container.querySelectorAll<HTMLElement>(".trail-card")].map((card) => card.dataset.nodeId!);

describe("trails of a large lineage", () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const size = this.dataset.testid === "trail-canvas" ? CANVAS : { width: 0, height: 0 };
      return { ...size, x: 0, y: 0, left: 0, top: 0, right: size.width, bottom: size.height, toJSON: () => ({}) } as DOMRect;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it("lays out a chain of 20,000 versions linked against time, one row each, and walks its whole path", () => {
    // Each version is the parent of the one made before it (as after re-linking by hand), so the
    // depth of the first version hangs on all the others.
    const members = 20_000;
    const nodes = Array.from({ length: members }, (_, i) => lineageNode({ id: `c${i}`, source_created_at: i }));
    const edges = nodes.slice(1).map((_, i) => ({ parent_asset_id: `c${i + 1}`, child_asset_id: `c${i}`, edge_type: "ai_iterate" }));
    const layout = layoutTrail(nodes, edges, "vertical");
    expect(layout.byId.get("c0")).toMatchObject({ depth: members - 1, lane: 0 });
    expect(layout.byId.get(`c${members - 1}`)).toMatchObject({ depth: 0, lane: 0 });
    expect(layout.height).toBe(144 + members * 160 + (members - 1) * 72);
    expect(activePath(layout, `c${members >> 1}`).size).toBe(members);
  }, 30_000);

  it("draws only the cards around the view of a 1,000-member lineage, from the first commit on and while panning", () => {
    const { nodes, edges } = lineage(1000);
    const layout = layoutTrail(nodes, edges, "vertical");
    // The lineage is far larger than the canvas even at the smallest scale.
    expect(layout.width * 0.32).toBeGreaterThan(CANVAS.width);

    const added = new Set<string>();
    const watcher = new MutationObserver(() => {});
    watcher.observe(document.body, { childList: true, subtree: true });
    const { container } = render(
      <TrailCanvas
        layout={layout}
        direction="vertical"
        chainKey="n0"
        current="n999"
        coverId="n999"
        onScale={() => {}}
        onSelect={() => {}}
        onReparent={() => {}}
      />,
    );
    for (const record of watcher.takeRecords()) {
      for (const node of record.addedNodes) {
        if (node instanceof HTMLElement) {
          for (const card of [node, ...node.querySelectorAll<HTMLElement>(".trail-card")]) {
            if (card.classList.contains("trail-card")) added.add(card.dataset.nodeId!);
          }
        }
      }
    }
    watcher.disconnect();

    const check = () => {
      const drawn = drawnIds(container);
      const near = cardsWithin(layout, 2 * VIEW_STEP);
      expect(drawn.length).toBeGreaterThan(0);
      expect(drawn.filter((id) => !near.has(id))).toEqual([]);
      // Every card in view is drawn.
      expect([...cardsWithin(layout, 0)].filter((id) => !drawn.includes(id))).toEqual([]);
      // So is every edge drawn: each passes near the view.
      const overlaps = overlapsView(2 * VIEW_STEP);
      const edges = [...container.querySelectorAll(".trail-edge")].map((edge) => edge.getAttribute("data-ends")!.split(" "));
      expect(edges.length).toBeGreaterThan(0);
      const far = edges.filter(([parent, child]) => {
        const [p, c] = [layout.byId.get(parent!)!, layout.byId.get(child!)!];
        return !overlaps(Math.min(p.x, c.x), Math.min(p.y, c.y), Math.max(p.x, c.x) + CARD_W, Math.max(p.y, c.y) + CARD_H);
      });
      expect(far).toEqual([]);
      expect(edges.length).toBeLessThan(layout.edges.length);
    };
    expect(shownView().scale).toBe(0.32);
    check();
    // Nothing outside the view was put in the page on the way to the first fit.
    const near = cardsWithin(layout, 2 * VIEW_STEP);
    expect([...added].filter((id) => !near.has(id))).toEqual([]);

    // Pan down and to the right, a wheel step at a time, into parts of the graph not drawn before.
    const canvas = screen.getByTestId("trail-canvas");
    const start = shownView();
    for (let i = 0; i < 20; i++) fireEvent.wheel(canvas, { deltaX: 0, deltaY: 40 });
    expect(shownView().y).toBeCloseTo(start.y - 800, 6);
    check();
    for (let i = 0; i < 20; i++) fireEvent.wheel(canvas, { deltaX: 40, deltaY: 0 });
    expect(shownView().x).toBeCloseTo(start.x - 800, 6);
    check();
  });
});
