/** Diagram sources drawn as SVG in the page: draw.io, FreeMind, OPML, Excalidraw and Mermaid. */

export type DiagramKind = "drawio" | "freemind" | "opml" | "excalidraw" | "mermaid";

export interface Theme {
  id: string;
  label: string;
  bg: string;
  fill: string;
  stroke: string;
  text: string;
  edge: string;
}
export const THEMES: Theme[] = [
  { id: "obsidian", label: "暗房青瓷", bg: "#16171b", fill: "#22242c", stroke: "#5ac8cc", text: "#ededf1", edge: "#7c8599" },
  { id: "paper", label: "宣纸商务", bg: "#faf9f5", fill: "#ffffff", stroke: "#0d747e", text: "#1f2329", edge: "#64748b" },
  { id: "celadon", label: "靛蓝架构", bg: "#0f172a", fill: "#1e293b", stroke: "#818cf8", text: "#f1f5f9", edge: "#94a3b8" },
];

export function diagramKind(fileName: string, text: string, recorded: unknown): DiagramKind {
  const name = fileName.toLowerCase();
  if (name.endsWith(".drawio") || text.includes("<mxfile") || text.includes("<mxGraphModel")) return "drawio";
  if (name.endsWith(".mm") || /<map[\s>]/.test(text)) return "freemind";
  if (name.endsWith(".opml") || /<opml[\s>]/.test(text)) return "opml";
  if (typeof recorded === "string" && ["drawio", "freemind", "opml", "excalidraw", "mermaid"].includes(recorded)) return recorded as DiagramKind;
  return name.endsWith(".excalidraw") ? "excalidraw" : "mermaid";
}

export const esc = (s: string) => s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

/** The most bytes a compressed diagram may inflate to. */
export const MAX_INFLATED_BYTES = 16 * 1024 * 1024;

/** Inflates raw deflate data, failing once the output passes the cap. */
export async function inflateRaw(data: Uint8Array, cap = MAX_INFLATED_BYTES): Promise<Uint8Array> {
  const stream = new Response(data as BodyInit).body!.pipeThrough(new DecompressionStream("deflate-raw"));
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > cap) {
      await reader.cancel();
      throw new Error("图表内容解压后超过 16 MiB 上限");
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** The mxGraphModel XML of a draw.io file, inflating compressed diagram content. */
export async function drawioModel(text: string): Promise<string> {
  if (text.includes("<mxGraphModel")) return text;
  const m = /<diagram[^>]*>([\s\S]*?)<\/diagram>/.exec(text);
  const body = m?.[1]?.trim() ?? "";
  if (body.startsWith("<") || body === "") return body;
  const binary = atob(body);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  const inflated = new TextDecoder().decode(await inflateRaw(bytes));
  return decodeURIComponent(inflated);
}

const styleOf = (style: string) => {
  const map = new Map<string, string>();
  for (const part of style.split(";")) {
    const [k, v] = part.split("=");
    if (k) map.set(k.trim(), (v ?? "").trim());
  }
  return map;
};
const labelText = (value: string) => {
  const doc = new DOMParser().parseFromString(`<body>${value.replace(/<br\s*\/?>/gi, "\n")}</body>`, "text/html");
  return (doc.body.textContent ?? "").trim();
};
function chunks(text: string, width: number, max: number): string[] {
  const out: string[] = [];
  for (const line of text.split("\n")) {
    for (let i = 0; i < line.length && out.length < max; i += width) out.push(line.slice(i, i + width));
  }
  return out.slice(0, max);
}

/** Draws the cells of an mxGraph model. */
export function drawioSvg(modelXml: string, theme: Theme): string {
  const doc = new DOMParser().parseFromString(modelXml, "application/xml");
  const cells = [...doc.getElementsByTagName("mxCell")];
  type Box = { x: number; y: number; w: number; h: number };
  const boxes = new Map<string, Box>();
  const parents = new Map(cells.map((c) => [c.getAttribute("id") ?? "", c.getAttribute("parent") ?? ""]));
  const local = new Map<string, Box>();
  for (const c of cells) {
    if (c.getAttribute("vertex") !== "1") continue;
    const g = c.getElementsByTagName("mxGeometry")[0];
    const num = (n: string, d: number) => Number(g?.getAttribute(n) ?? d) || d;
    local.set(c.getAttribute("id") ?? "", { x: num("x", 0), y: num("y", 0), w: Math.max(24, num("width", 120)), h: Math.max(20, num("height", 52)) });
  }
  const absolute = (id: string, depth = 0): Box | null => {
    const b = local.get(id);
    if (!b) return null;
    const parent = parents.get(id) ?? "";
    const p = depth < 32 ? absolute(parent, depth + 1) : null;
    return p ? { ...b, x: b.x + p.x, y: b.y + p.y } : b;
  };
  for (const id of local.keys()) boxes.set(id, absolute(id)!);
  const all = [...boxes.values()];
  const minX = Math.min(0, ...all.map((b) => b.x));
  const minY = Math.min(0, ...all.map((b) => b.y));
  const width = Math.max(460, Math.max(0, ...all.map((b) => b.x + b.w)) - minX + 96);
  const height = Math.max(280, Math.max(0, ...all.map((b) => b.y + b.h)) - minY + 96);
  const ox = 48 - minX;
  const oy = 48 - minY;
  const parts: string[] = [];
  for (const c of cells) {
    const style = styleOf(c.getAttribute("style") ?? "");
    if (c.getAttribute("edge") !== "1") continue;
    const s = boxes.get(c.getAttribute("source") ?? "");
    const t = boxes.get(c.getAttribute("target") ?? "");
    if (!s || !t) continue;
    const [sx, sy] = [s.x + s.w / 2 + ox, s.y + s.h / 2 + oy];
    const [cx, cy] = [t.x + t.w / 2 + ox, t.y + t.h / 2 + oy];
    const dx = cx - sx;
    const dy = cy - sy;
    const k = Math.min(Math.abs(dx) > 0 ? t.w / 2 / Math.abs(dx) : Infinity, Math.abs(dy) > 0 ? t.h / 2 / Math.abs(dy) : Infinity, 1);
    const [ex, ey] = [cx - dx * k, cy - dy * k];
    const colour = style.get("strokeColor") || theme.edge;
    parts.push(`<line x1="${sx}" y1="${sy}" x2="${ex}" y2="${ey}" stroke="${esc(colour)}" stroke-width="1.6" marker-end="url(#arrow)"${style.get("dashed") === "1" ? ' stroke-dasharray="6 4"' : ""}/>`);
    const label = labelText(c.getAttribute("value") ?? "").slice(0, 26);
    if (label) parts.push(`<text x="${(sx + ex) / 2}" y="${(sy + ey) / 2 - 4}" fill="${theme.text}" font-size="11" text-anchor="middle">${esc(label)}</text>`);
  }
  for (const c of cells) {
    const b = boxes.get(c.getAttribute("id") ?? "");
    if (!b || c.getAttribute("vertex") !== "1") continue;
    const style = styleOf(c.getAttribute("style") ?? "");
    const fill = esc(style.get("fillColor") || theme.fill);
    const stroke = esc(style.get("strokeColor") || theme.stroke);
    const fontColour = esc(style.get("fontColor") || theme.text);
    const [x, y] = [b.x + ox, b.y + oy];
    if (style.has("ellipse")) parts.push(`<ellipse cx="${x + b.w / 2}" cy="${y + b.h / 2}" rx="${b.w / 2}" ry="${b.h / 2}" fill="${fill}" stroke="${stroke}"/>`);
    else if (style.has("rhombus")) parts.push(`<polygon points="${x + b.w / 2},${y} ${x + b.w},${y + b.h / 2} ${x + b.w / 2},${y + b.h} ${x},${y + b.h / 2}" fill="${fill}" stroke="${stroke}"/>`);
    else parts.push(`<rect x="${x}" y="${y}" width="${b.w}" height="${b.h}" rx="${style.get("rounded") === "1" ? 10 : 4}" fill="${fill}" stroke="${stroke}"/>`);
    const lines = chunks(labelText(c.getAttribute("value") ?? ""), 32, 3);
    lines.forEach((line, i) =>
      parts.push(`<text x="${x + b.w / 2}" y="${y + b.h / 2 + (i - (lines.length - 1) / 2) * 14 + 4}" fill="${fontColour}" font-size="12" text-anchor="middle">${esc(line)}</text>`),
    );
  }
  return wrapSvg(width, height, theme, parts.join(""));
}

function wrapSvg(width: number, height: number, theme: Theme, body: string): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${Math.round(width)}" height="${Math.round(height)}" viewBox="0 0 ${Math.round(width)} ${Math.round(height)}" font-family="sans-serif"><defs><marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto"><path d="M0,0 L10,5 L0,10 z" fill="${theme.edge}"/></marker></defs><rect width="100%" height="100%" fill="${theme.bg}"/>${body}</svg>`;
}

// ---- Outlines (FreeMind and OPML) ---------------------------------------------

export interface OutlineNode {
  text: string;
  note?: string;
  children: OutlineNode[];
}

export function parseOutline(text: string, kind: "freemind" | "opml"): OutlineNode {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  const named = (el: Element) => el.getAttribute("TEXT") ?? el.getAttribute("text") ?? el.getAttribute("title") ?? "未命名节点";
  const tag = kind === "freemind" ? "node" : "outline";
  const walk = (el: Element): OutlineNode => {
    const node: OutlineNode = { text: named(el), children: [...el.children].filter((c) => c.tagName === tag).map(walk) };
    const note = el.getAttribute("_note");
    if (kind === "opml" && note) node.note = note;
    return node;
  };
  if (kind === "freemind") {
    const root = [...(doc.documentElement?.children ?? [])].find((c) => c.tagName === "node");
    return root ? walk(root) : { text: "未命名节点", children: [] };
  }
  const body = doc.getElementsByTagName("body")[0];
  const tops = body ? [...body.children].filter((c) => c.tagName === "outline").map(walk) : [];
  const title = doc.getElementsByTagName("title")[0]?.textContent?.trim() ?? "";
  if (tops.length === 1 && !title) return tops[0]!;
  return { text: title || tops[0]?.text || "OPML 思维大纲", children: tops };
}

const attr = (s: string) => esc(s).replace(/\n/g, "&#10;");

export function writeOutline(root: OutlineNode, kind: "freemind" | "opml"): string {
  if (kind === "freemind") {
    const node = (n: OutlineNode, depth: number): string => {
      const pad = "  ".repeat(depth);
      if (n.children.length === 0) return `${pad}<node TEXT="${attr(n.text)}"/>`;
      return `${pad}<node TEXT="${attr(n.text)}">\n${n.children.map((c) => node(c, depth + 1)).join("\n")}\n${pad}</node>`;
    };
    return `<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.0.1">\n${node(root, 1)}\n</map>\n`;
  }
  const outline = (n: OutlineNode, depth: number): string => {
    const pad = "  ".repeat(depth);
    const attrs = `text="${attr(n.text)}"${n.note ? ` _note="${attr(n.note)}"` : ""}`;
    if (n.children.length === 0) return `${pad}<outline ${attrs}/>`;
    return `${pad}<outline ${attrs}>\n${n.children.map((c) => outline(c, depth + 1)).join("\n")}\n${pad}</outline>`;
  };
  return `<?xml version="1.0" encoding="UTF-8"?>\n<opml version="2.0">\n  <head>\n    <title>${esc(root.text)}</title>\n  </head>\n  <body>\n${root.children.map((c) => outline(c, 2)).join("\n")}\n  </body>\n</opml>\n`;
}

export function outlineMarkdown(root: OutlineNode): string {
  const lines = [`# ${root.text}`];
  const walk = (n: OutlineNode, depth: number) => {
    lines.push(`${"  ".repeat(depth)}- ${n.text}`);
    n.children.forEach((c) => walk(c, depth + 1));
  };
  root.children.forEach((c) => walk(c, 0));
  return lines.join("\n");
}

const BRANCH_COLOURS = ["#5ac8cc", "#818cf8", "#f59e0b", "#34d399", "#f472b6", "#38bdf8"];

/** The outline as a mind map: root in the middle, branches right (and left from four on). */
export function mindMapSvg(root: OutlineNode, theme: Theme): string {
  const ROW = 34;
  const COL = 190;
  const leaves = (n: OutlineNode): number => (n.children.length ? n.children.reduce((s, c) => s + leaves(c), 0) : 1);
  const split = root.children.length >= 4;
  const sides: OutlineNode[][] = [[], []];
  root.children.forEach((c, i) => sides[split && i % 2 === 1 ? 1 : 0]!.push(c));
  const heights = sides.map((side) => side.reduce((s, c) => s + leaves(c), 0));
  const height = Math.max(280, Math.max(...heights, 1) * ROW + 80);
  const depth = (n: OutlineNode): number => 1 + Math.max(0, ...n.children.map(depth));
  const maxDepth = Math.max(0, ...root.children.map(depth));
  const width = Math.max(460, (split ? 2 : 1) * maxDepth * COL + 260);
  const cx = split ? width / 2 : 140;
  const cy = height / 2;
  const parts: string[] = [];
  const node = (n: OutlineNode, x: number, y: number, colour: string, px: number, py: number, dir: number) => {
    parts.push(`<path d="M${px},${py} C${(px + x) / 2},${py} ${(px + x) / 2},${y} ${x},${y}" stroke="${colour}" fill="none" stroke-width="1.8"/>`);
    const label = n.text.slice(0, 24);
    parts.push(`<text x="${x + dir * 6}" y="${y + 4}" fill="${theme.text}" font-size="13" text-anchor="${dir > 0 ? "start" : "end"}">${esc(label)}</text>`);
    let top = y - (leaves(n) * ROW) / 2;
    for (const c of n.children) {
      const h = leaves(c) * ROW;
      node(c, x + dir * COL, top + h / 2, colour, x + dir * (label.length * 13 + 12), y, dir);
      top += h;
    }
  };
  sides.forEach((side, s) => {
    const dir = s === 0 ? 1 : -1;
    let top = cy - (heights[s]! * ROW) / 2;
    side.forEach((c) => {
      const colour = BRANCH_COLOURS[root.children.indexOf(c) % BRANCH_COLOURS.length]!;
      const h = leaves(c) * ROW;
      node(c, cx + dir * COL, top + h / 2, colour, cx + dir * 70, cy, dir);
      top += h;
    });
  });
  parts.push(`<rect x="${cx - 70}" y="${cy - 20}" width="140" height="40" rx="20" fill="${theme.fill}" stroke="${theme.stroke}" stroke-width="2"/>`);
  parts.push(`<text x="${cx}" y="${cy + 5}" fill="${theme.text}" font-size="14" font-weight="700" text-anchor="middle">${esc(root.text.slice(0, 12))}</text>`);
  return wrapSvg(width, height, theme, parts.join(""));
}

// ---- Mermaid flowcharts and Excalidraw scenes ---------------------------------

/** A flowchart read from Mermaid's "graph"/"flowchart" lines, laid out in ranks. */
export function mermaidSvg(source: string, theme: Theme): string {
  const labels = new Map<string, string>();
  const edges: Array<[string, string, string]> = [];
  const node = (token: string): string | null => {
    const m = /^([A-Za-z0-9_\u4e00-\u9fff-]+)\s*(?:\[\(?([^\]]*?)\)?\]|\(\(?([^)]*?)\)?\)|\{([^}]*)\}|>([^\]]*)\])?$/.exec(token.trim());
    if (!m) return null;
    const id = m[1]!;
    const label = m[2] ?? m[3] ?? m[4] ?? m[5];
    if (label !== undefined) labels.set(id, label.replace(/^"|"$/g, ""));
    else if (!labels.has(id)) labels.set(id, id);
    return id;
  };
  for (const raw of source.split(/\r?\n|;/)) {
    const line = raw.trim();
    if (!line || /^(graph|flowchart|%%|style|classDef|class|subgraph|end$|linkStyle)/.test(line)) continue;
    const pieces = line.split(/\s*(?:-->|---|-\.->|==>|--[^-]*?-->)\s*(?:\|([^|]*)\|)?\s*/);
    const ids: string[] = [];
    const edgeLabels: string[] = [];
    pieces.forEach((p, i) => {
      if (i % 2 === 1) edgeLabels.push(p ?? "");
      else if (p) {
        const id = node(p);
        if (id) ids.push(id);
      }
    });
    for (let i = 0; i + 1 < ids.length; i++) edges.push([ids[i]!, ids[i + 1]!, edgeLabels[i] ?? ""]);
  }
  // Ranks by breadth-first distance from the nodes nothing points at, so cycles stay finite.
  const incoming = new Set(edges.map(([, b]) => b));
  const roots = [...labels.keys()].filter((id) => !incoming.has(id));
  const rank = new Map<string, number>();
  const queue = (roots.length ? roots : [...labels.keys()].slice(0, 1)).map((id) => (rank.set(id, 0), id));
  while (queue.length) {
    const id = queue.shift()!;
    for (const [a, b] of edges) if (a === id && !rank.has(b)) (rank.set(b, rank.get(id)! + 1), queue.push(b));
  }
  for (const id of labels.keys()) if (!rank.has(id)) rank.set(id, 0);
  const byRank = new Map<number, string[]>();
  for (const [id, r] of rank) byRank.set(r, [...(byRank.get(r) ?? []), id]);
  const horizontal = /^\s*(?:graph|flowchart)\s+(LR|RL)/m.test(source);
  const pos = new Map<string, [number, number]>();
  for (const [r, ids] of byRank) ids.forEach((id, i) => pos.set(id, horizontal ? [48 + r * 200, 48 + i * 90] : [48 + i * 180, 48 + r * 100]));
  const width = Math.max(460, Math.max(0, ...[...pos.values()].map(([x]) => x)) + 200);
  const height = Math.max(280, Math.max(0, ...[...pos.values()].map(([, y]) => y)) + 120);
  const parts: string[] = [];
  for (const [a, b, label] of edges) {
    const [ax, ay] = pos.get(a)!;
    const [bx, by] = pos.get(b)!;
    const [x1, y1, x2, y2] = horizontal ? [ax + 140, ay + 22, bx, by + 22] : [ax + 70, ay + 44, bx + 70, by];
    parts.push(`<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" stroke="${theme.edge}" stroke-width="1.6" marker-end="url(#arrow)"/>`);
    if (label) parts.push(`<text x="${(x1 + x2) / 2}" y="${(y1 + y2) / 2 - 4}" fill="${theme.text}" font-size="11" text-anchor="middle">${esc(label.slice(0, 26))}</text>`);
  }
  for (const [id, [x, y]] of pos) {
    parts.push(`<rect x="${x}" y="${y}" width="140" height="44" rx="8" fill="${theme.fill}" stroke="${theme.stroke}"/>`);
    parts.push(`<text x="${x + 70}" y="${y + 27}" fill="${theme.text}" font-size="12" text-anchor="middle">${esc((labels.get(id) ?? id).slice(0, 18))}</text>`);
  }
  return wrapSvg(width, height, theme, parts.join(""));
}

export function excalidrawSvg(source: string, theme: Theme): string {
  let elements: Array<Record<string, unknown>> = [];
  try {
    const json = JSON.parse(source);
    elements = Array.isArray(json?.elements) ? json.elements.filter((e: Record<string, unknown>) => e && e.isDeleted !== true) : [];
  } catch {
    elements = [];
  }
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const minX = Math.min(0, ...elements.map((e) => n(e.x)));
  const minY = Math.min(0, ...elements.map((e) => n(e.y)));
  const ox = 48 - minX;
  const oy = 48 - minY;
  const parts: string[] = [];
  let maxX = 0;
  let maxY = 0;
  for (const e of elements) {
    const [x, y, w, h] = [n(e.x) + ox, n(e.y) + oy, n(e.width), n(e.height)];
    maxX = Math.max(maxX, x + w);
    maxY = Math.max(maxY, y + h);
    const stroke = theme.stroke;
    if (e.type === "rectangle") parts.push(`<rect x="${x}" y="${y}" width="${w}" height="${h}" rx="6" fill="${theme.fill}" stroke="${stroke}"/>`);
    else if (e.type === "ellipse") parts.push(`<ellipse cx="${x + w / 2}" cy="${y + h / 2}" rx="${w / 2}" ry="${h / 2}" fill="${theme.fill}" stroke="${stroke}"/>`);
    else if (e.type === "diamond") parts.push(`<polygon points="${x + w / 2},${y} ${x + w},${y + h / 2} ${x + w / 2},${y + h} ${x},${y + h / 2}" fill="${theme.fill}" stroke="${stroke}"/>`);
    else if (e.type === "text") parts.push(`<text x="${x}" y="${y + 16}" fill="${theme.text}" font-size="${n(e.fontSize) || 16}">${esc(String(e.text ?? ""))}</text>`);
    else if ((e.type === "arrow" || e.type === "line") && Array.isArray(e.points)) {
      const pts = (e.points as number[][]).map(([px, py]) => `${x + n(px)},${y + n(py)}`).join(" ");
      parts.push(`<polyline points="${pts}" fill="none" stroke="${theme.edge}" stroke-width="1.6"${e.type === "arrow" ? ' marker-end="url(#arrow)"' : ""}/>`);
    }
  }
  return wrapSvg(Math.max(460, maxX + 48), Math.max(280, maxY + 48), theme, parts.join(""));
}
