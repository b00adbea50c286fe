import type { LineageEdgeItem, LineageNodeItem } from "../bridge/records.ts";
import { kindOf } from "./AssetPreview.tsx";

export type TrailDirection = "vertical" | "horizontal";

export interface TrailEdge {
  parent: string;
  child: string;
  type: string;
}

export interface PlacedNode {
  id: string;
  node: LineageNodeItem;
  version: number;
  depth: number;
  lane: number;
  x: number;
  y: number;
}

export interface TrailLayout {
  nodes: PlacedNode[];
  byId: Map<string, PlacedNode>;
  edges: TrailEdge[];
  width: number;
  height: number;
  parents: Map<string, string[]>;
  children: Map<string, string[]>;
}

export const CARD_W = 228;
export const CARD_H = 160;
export const MARGIN = 72;
const V_LANE_GAP = 42;
const H_DEPTH_GAP = 76;
const H_LANE_GAP = 32;
export const MIN_SCALE = 0.32;
export const MAX_SCALE = 2;
export const FIT_MAX_SCALE = 1.06;

export const EDGE_LABELS: Readonly<Record<string, string>> = {
  ai_reference: "参考融合",
  ai_inpaint: "局部重绘",
  ai_upscale: "超分增强",
  ai_style_transfer: "风格调光",
  local_cutout: "Vision 抠图",
  local_compose: "拼板 / 扩边",
  local_edit: "本地精修",
  web_edit: "在线修订",
  ai_remix_primary: "二创底图",
  cross_modal_derive: "跨模态衍生",
  video_frame_extract: "视频抽帧",
  ai_iterate: "对话迭代",
};

/** Nodes in chronological order (stable for equal times). */
export function chronological(nodes: readonly LineageNodeItem[]): LineageNodeItem[] {
  return nodes
    .map((node, index) => ({ node, index }))
    .sort((a, b) => a.node.source_created_at - b.node.source_created_at || a.index - b.index)
    .map(({ node }) => node);
}

/** Version numbers: 1-based positions in chronological order. */
export function versionNumbers(nodes: readonly LineageNodeItem[]): Map<string, number> {
  return new Map(chronological(nodes).map((node, i) => [node.id, i + 1]));
}

/** The chain's own edges, or, without any, each node derived from the one before it. */
export function trailEdges(nodes: readonly LineageNodeItem[], stored: readonly LineageEdgeItem[]): TrailEdge[] {
  const ids = new Set(nodes.map((n) => n.id));
  const own = stored
    .map((e) => ({ parent: e.parent_asset_id, child: e.child_asset_id, type: e.edge_type }))
    .filter((e) => ids.has(e.parent) && ids.has(e.child) && e.parent !== e.child);
  if (own.length > 0) return own;
  const order = chronological(nodes);
  return order.slice(1).map((node, i) => ({
    parent: order[i]!.id,
    child: node.id,
    type: kindOf(order[i]!) === kindOf(node) ? "ai_iterate" : "cross_modal_derive",
  }));
}

export function layoutTrail(nodes: readonly LineageNodeItem[], stored: readonly LineageEdgeItem[], direction: TrailDirection): TrailLayout {
  const order = chronological(nodes);
  const versions = versionNumbers(order);
  const edges = trailEdges(order, stored);
  const parents = new Map<string, string[]>(order.map((n) => [n.id, []]));
  const children = new Map<string, string[]>(order.map((n) => [n.id, []]));
  const primary = edges.filter((e) => e.type !== "ai_reference");
  const reference = edges.filter((e) => e.type === "ai_reference");
  for (const e of [...primary, ...reference]) {
    const p = parents.get(e.child)!;
    if (!p.includes(e.parent)) p.push(e.parent);
    const c = children.get(e.parent)!;
    if (!c.includes(e.child)) c.push(e.child);
  }

  const depth = depths(order.map((n) => n.id), parents);
  const rows: LineageNodeItem[][] = [];
  for (const node of order) (rows[depth.get(node.id) ?? 0] ??= []).push(node);
  const deepest = Math.max(0, rows.length - 1);
  let widest = 1;
  for (const row of rows) widest = Math.max(widest, row?.length ?? 0);

  const placed: PlacedNode[] = [];
  const vertical = direction === "vertical";
  const laneSpan = vertical ? CARD_W + V_LANE_GAP : CARD_H + H_LANE_GAP;
  const full = widest * laneSpan - (laneSpan - (vertical ? CARD_W : CARD_H));
  rows.forEach((row, d) => {
    if (!row) return;
    const span = row.length * laneSpan - (laneSpan - (vertical ? CARD_W : CARD_H));
    const offset = MARGIN + (full - span) / 2;
    row.forEach((node, lane) => {
      const across = offset + lane * laneSpan;
      const along = vertical ? MARGIN + d * (CARD_H + MARGIN) : MARGIN + d * (CARD_W + H_DEPTH_GAP);
      placed.push({
        id: node.id,
        node,
        version: versions.get(node.id) ?? 0,
        depth: d,
        lane,
        x: vertical ? across : along,
        y: vertical ? along : across,
      });
    });
  });
  const width = vertical
    ? 2 * MARGIN + widest * CARD_W + (widest - 1) * V_LANE_GAP
    : 2 * MARGIN + (deepest + 1) * CARD_W + deepest * H_DEPTH_GAP;
  const height = vertical
    ? 2 * MARGIN + (deepest + 1) * CARD_H + deepest * MARGIN
    : 2 * MARGIN + widest * CARD_H + (widest - 1) * H_LANE_GAP;
  return { nodes: placed, byId: new Map(placed.map((p) => [p.id, p])), edges, width, height, parents, children };
}

/**
 * Depth of each node: 1 + the deepest of its parents, 0 without parents; a parent met again on a
 * cycle counts 0. Walked with a stack of its own, so that a lineage thousands of versions long
 * does not run out of call stack.
 */
function depths(ids: readonly string[], parents: ReadonlyMap<string, readonly string[]>): Map<string, number> {
  const depth = new Map<string, number>();
  const visiting = new Set<string>();
  for (const start of ids) {
    if (depth.has(start)) continue;
    const stack = [{ id: start, next: 0, best: -1 }];
    visiting.add(start);
    while (stack.length > 0) {
      const top = stack[stack.length - 1]!;
      const ps = parents.get(top.id) ?? [];
      if (top.next < ps.length) {
        const parent = ps[top.next++]!;
        const known = depth.get(parent);
        if (known !== undefined) top.best = Math.max(top.best, known);
        else if (visiting.has(parent)) top.best = Math.max(top.best, 0);
        else {
          visiting.add(parent);
          stack.push({ id: parent, next: 0, best: -1 });
        }
        continue;
      }
      stack.pop();
      visiting.delete(top.id);
      const d = ps.length === 0 ? 0 : 1 + top.best;
      depth.set(top.id, d);
      const below = stack[stack.length - 1];
      if (below) below.best = Math.max(below.best, d);
    }
  }
  return depth;
}

/** The current node, its ancestors and its descendants. */
export function activePath(layout: TrailLayout, current: string | null): Set<string> {
  const out = new Set<string>();
  if (!current || !layout.byId.has(current)) return out;
  for (const links of [layout.parents, layout.children]) {
    const queue: string[] = [current];
    for (let head = 0; head < queue.length; head++) {
      const id = queue[head]!;
      if (out.has(id) && id !== current) continue;
      out.add(id);
      for (const next of links.get(id) ?? []) if (!out.has(next)) queue.push(next);
    }
  }
  return out;
}

/** The curve of an edge, from the parent's outgoing side to the child's incoming side. */
export function edgePath(parent: PlacedNode, child: PlacedNode, direction: TrailDirection): string {
  if (direction === "vertical") {
    const [x1, y1, x2, y2] = [parent.x + CARD_W / 2, parent.y + CARD_H, child.x + CARD_W / 2, child.y];
    const push = Math.max(36, 0.52 * Math.abs(y2 - y1));
    return `M${x1},${y1} C${x1},${y1 + push} ${x2},${y2 - push} ${x2},${y2}`;
  }
  const [x1, y1, x2, y2] = [parent.x + CARD_W, parent.y + CARD_H / 2, child.x, child.y + CARD_H / 2];
  const push = Math.max(36, 0.52 * Math.abs(x2 - x1));
  return `M${x1},${y1} C${x1 + push},${y1} ${x2 - push},${y2} ${x2},${y2}`;
}

export function clampScale(scale: number): number {
  return Math.round(Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale)) * 1000) / 1000;
}

export interface View {
  scale: number;
  x: number;
  y: number;
}

/** The view after zooming by `factor` around the point (px, py) of the canvas. */
export function zoomAround(view: View, factor: number, px: number, py: number): View {
  const scale = clampScale(view.scale * factor);
  const k = scale / view.scale;
  return { scale, x: px - (px - view.x) * k, y: py - (py - view.y) * k };
}

/** The view that shows the whole graph inside the canvas, leaving room for the bars. */
export function fitView(graphW: number, graphH: number, canvasW: number, canvasH: number): View {
  const availW = Math.max(240, canvasW - 2 * 44);
  const availH = Math.max(200, canvasH - 76 - 86);
  const scale = Math.round(Math.min(FIT_MAX_SCALE, Math.max(MIN_SCALE, Math.min(availW / graphW, availH / graphH))) * 1000) / 1000;
  return { scale, x: 44 + (availW - graphW * scale) / 2, y: 76 + (availH - graphH * scale) / 2 };
}

const two = (n: number) => String(n).padStart(2, "0");

/** Month-day hour:minute in the current year, else year-month-day. */
export function captureDate(ms: number, now = new Date()): string {
  const d = new Date(ms);
  if (d.getFullYear() === now.getFullYear()) {
    return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
  }
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

export const ORIGIN_LABELS: Readonly<Record<string, string>> = {
  ai_gen: "AI 初稿",
  ai_iterate: "迭代",
  ai_artifact: "AI 产物",
  local_edit: "精修",
  web_edit: "修订",
  quick_capture: "速记",
};

export function originLabel(origin: string): string {
  return ORIGIN_LABELS[origin] ?? "导入";
}
