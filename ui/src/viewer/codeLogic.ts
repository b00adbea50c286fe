/** Lottie animations, SVG colours and code colouring. */

export interface LottieSummary {
  version: string;
  fps: number;
  width: number;
  height: number;
  frames: number;
  duration: number;
  layers: string[];
  colours: string[];
}

const hex2 = (v: number) => Math.round(Math.max(0, Math.min(1, v)) * 255).toString(16).padStart(2, "0");

/** Visits every solid colour property: a `c` object with `a` 0 and three fractions in `k`. */
function eachSolidColour(node: unknown, visit: (k: number[]) => void): void {
  if (Array.isArray(node)) return node.forEach((n) => eachSolidColour(n, visit));
  if (node === null || typeof node !== "object") return;
  const record = node as Record<string, unknown>;
  const c = record.c as Record<string, unknown> | undefined;
  if (c && typeof c === "object" && c.a === 0 && Array.isArray(c.k) && c.k.length >= 3 && c.k.slice(0, 3).every((v) => typeof v === "number")) {
    visit(c.k as number[]);
  }
  for (const value of Object.values(record)) eachSolidColour(value, visit);
}

/** The summary of a Lottie file, or null when the JSON is no object with a `layers` array. */
export function lottieSummary(text: string): LottieSummary | null {
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    return null;
  }
  if (json === null || typeof json !== "object" || Array.isArray(json)) return null;
  const j = json as Record<string, unknown>;
  if (!Array.isArray(j.layers)) return null;
  const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  const fps = num(j.fr, 30);
  const frames = Math.max(1, Math.round(num(j.op, 60) - num(j.ip, 0)));
  const colours = new Set<string>();
  eachSolidColour(j.layers, (k) => colours.size < 8 && colours.add(`#${hex2(k[0]!)}${hex2(k[1]!)}${hex2(k[2]!)}`));
  return {
    version: typeof j.v === "string" ? j.v : "5.x",
    fps,
    width: num(j.w, 512),
    height: num(j.h, 512),
    frames,
    duration: frames / fps,
    layers: (j.layers as Array<Record<string, unknown>>).slice(0, 12).map((l, i) => (typeof l?.nm === "string" ? l.nm : `Layer ${i + 1}`)),
    colours: [...colours],
  };
}

/** Replaces every solid colour within 0.02 of `from` (per component) by `to`, three decimals. */
export function recolourLottie(text: string, from: string, to: string): string {
  const json = JSON.parse(text);
  const parse = (h: string) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);
  const [a, b] = [parse(from), parse(to)];
  eachSolidColour(json, (k) => {
    if (k.slice(0, 3).every((v, i) => Math.abs(v - a[i]!) <= 0.02)) for (let i = 0; i < 3; i++) k[i] = Number(b[i]!.toFixed(3));
  });
  return JSON.stringify(json, null, 2);
}

/** The distinct hex colours of an SVG (at most 14), each with the forms it occurs in. */
export function svgColours(source: string): Array<{ hex: string; forms: string[] }> {
  const found = new Map<string, Set<string>>();
  for (const m of source.matchAll(/#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})(?![0-9a-fA-F])/g)) {
    const raw = m[1]!;
    const full = (raw.length === 3 ? [...raw].map((c) => c + c).join("") : raw).toLowerCase();
    const key = `#${full}`;
    if (!found.has(key)) {
      if (found.size >= 14) continue;
      found.set(key, new Set());
    }
    found.get(key)!.add(`#${raw}`);
  }
  return [...found].map(([hex, forms]) => ({ hex, forms: [...forms] }));
}

/** Replaces every form of a colour (not followed by a further hex digit, any case) with `to`. */
export function replaceSvgColour(source: string, forms: readonly string[], to: string): string {
  const longestFirst = [...forms].filter((f) => /^#[0-9a-fA-F]+$/.test(f)).sort((a, b) => b.length - a.length);
  if (longestFirst.length === 0) return source;
  const pattern = new RegExp(`(?:${longestFirst.join("|")})(?![0-9a-fA-F])`, "gi");
  return source.replace(pattern, to.toLowerCase());
}

const KEYWORDS = new Set(
  "import export from default const let var function return async await interface type class extends implements new if else for while switch case break try catch finally def elif pass with as yield lambda SELECT FROM WHERE JOIN ORDER GROUP LIMIT INSERT UPDATE flowchart graph sequenceDiagram participant style".split(" "),
);
const LITERALS = new Set(["true", "false", "null", "undefined", "None", "True", "False"]);

export type Token = { text: string; kind: "plain" | "comment" | "string" | "keyword" | "literal" };

/** Colours one line of code for the reading view. */
export function tokenizeLine(line: string): Token[] {
  const trimmed = line.trimStart();
  if (/^(\/\/|#|\/\*|\*|--|%%)/.test(trimmed)) return [{ text: line, kind: "comment" }];
  const out: Token[] = [];
  const re = /("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|`(?:\\.|[^`\\])*`)|([A-Za-z_$][\w$]*)|(\d+(?:\.\d+)?)/g;
  let last = 0;
  for (const m of line.matchAll(re)) {
    if (m.index! > last) out.push({ text: line.slice(last, m.index), kind: "plain" });
    const word = m[0];
    const kind = m[1] ? "string" : m[3] ? "literal" : KEYWORDS.has(word) ? "keyword" : LITERALS.has(word) ? "literal" : "plain";
    out.push({ text: word, kind });
    last = m.index! + word.length;
  }
  if (last < line.length) out.push({ text: line.slice(last), kind: "plain" });
  return out;
}
