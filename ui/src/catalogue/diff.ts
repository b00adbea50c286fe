/** Line and word differences between two versions, computed in slices so that the window stays responsive. */

export const LINE_CELL_CAP = 2_500_000;
export const TOKEN_CELL_CAP = 1_200_000;
export const CONTEXT_ROWS = 3;

export type DiffKind = "same" | "add" | "del";

export interface DiffRow {
  type: DiffKind;
  oldNo: number | null;
  newNo: number | null;
  text: string;
}

/** Gives the event loop a turn once a slice has used up its time; cancelled work throws. */
export interface Pacer {
  tick(): Promise<void> | void;
}

const SLICE_MS = 8;

export class DiffCancelled extends Error {}

function yieldTurn(): Promise<void> {
  if (typeof MessageChannel !== "undefined") {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export function slicePacer(signal?: AbortSignal, sliceMs = SLICE_MS): Pacer {
  let start = performance.now();
  return {
    tick() {
      if (performance.now() - start < sliceMs) return;
      return yieldTurn().then(() => {
        if (signal?.aborted) throw new DiffCancelled();
        start = performance.now();
      });
    },
  };
}

/** A pacer that never yields (small inputs, tests of the results). */
export const NO_PACE: Pacer = { tick() {} };

type Op = { type: DiffKind; a: number; b: number };

/** Interns values so that the table compares integers. */
function intern(a: readonly string[], b: readonly string[]): [Int32Array, Int32Array] {
  const ids = new Map<string, number>();
  const map = (list: readonly string[]) => {
    const out = new Int32Array(list.length);
    list.forEach((value, i) => {
      let id = ids.get(value);
      if (id === undefined) {
        id = ids.size;
        ids.set(value, id);
      }
      out[i] = id;
    });
    return out;
  };
  return [map(a), map(b)];
}

/**
 * The edit script between two sequences: common head and tail as "same"; the middle by a
 * longest-common-subsequence table (deletions first on ties), or, past `cap` cells, all of the old
 * middle removed followed by all of the new middle added.
 */
export async function diffSequences(
  oldSeq: readonly string[],
  newSeq: readonly string[],
  cap: number,
  pacer: Pacer = NO_PACE,
): Promise<Op[]> {
  const [a, b] = intern(oldSeq, newSeq);
  const ops: Op[] = [];
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  for (let i = 0; i < head; i++) ops.push({ type: "same", a: i, b: i });
  const n = a.length - head - tail;
  const m = b.length - head - tail;
  if (n === 0 || m === 0 || n * m > cap) {
    for (let i = 0; i < n; i++) ops.push({ type: "del", a: head + i, b: -1 });
    for (let j = 0; j < m; j++) ops.push({ type: "add", a: -1, b: head + j });
  } else {
    const width = m + 1;
    const table = new Uint32Array((n + 1) * width);
    for (let i = n - 1; i >= 0; i--) {
      const ai = a[head + i];
      const row = i * width;
      const below = row + width;
      for (let j = m - 1; j >= 0; j--) {
        table[row + j] =
          ai === b[head + j] ? table[below + j + 1]! + 1 : Math.max(table[below + j]!, table[row + j + 1]!);
      }
      await pacer.tick();
    }
    let i = 0;
    let j = 0;
    while (i < n && j < m) {
      if (a[head + i] === b[head + j]) {
        ops.push({ type: "same", a: head + i, b: head + j });
        i++;
        j++;
      } else if (table[(i + 1) * width + j]! >= table[i * width + j + 1]!) {
        ops.push({ type: "del", a: head + i++, b: -1 });
      } else {
        ops.push({ type: "add", a: -1, b: head + j++ });
      }
    }
    for (; i < n; i++) ops.push({ type: "del", a: head + i, b: -1 });
    for (; j < m; j++) ops.push({ type: "add", a: -1, b: head + j });
  }
  for (let k = 0; k < tail; k++) ops.push({ type: "same", a: a.length - tail + k, b: b.length - tail + k });
  return ops;
}

export function splitLines(text: string): string[] {
  const normal = text.replace(/\r\n/g, "\n");
  return normal === "" ? [] : normal.split("\n");
}

/** The rows of the line diff of two texts. */
export async function lineDiff(oldText: string, newText: string, pacer: Pacer = NO_PACE): Promise<DiffRow[]> {
  const a = splitLines(oldText);
  const b = splitLines(newText);
  const ops = await diffSequences(a, b, LINE_CELL_CAP, pacer);
  return ops.map((op) => ({
    type: op.type,
    oldNo: op.a >= 0 ? op.a + 1 : null,
    newNo: op.b >= 0 ? op.b + 1 : null,
    text: op.a >= 0 ? a[op.a]! : b[op.b]!,
  }));
}

/** Maximal runs of changed rows, as [first, last] row indexes. */
export function hunks(rows: readonly DiffRow[]): [number, number][] {
  const out: [number, number][] = [];
  rows.forEach((row, i) => {
    if (row.type === "same") return;
    const last = out[out.length - 1];
    if (last && last[1] === i - 1) last[1] = i;
    else out.push([i, i]);
  });
  return out;
}

export type DisplayItem = { kind: "row"; index: number } | { kind: "gap"; start: number; length: number };

/**
 * What "changes only" shows: rows within `context` rows of a change; runs of three or more other
 * rows fold into one marker unless expanded (by their first row index); shorter runs stay.
 */
export function visibleItems(
  rows: readonly DiffRow[],
  changesOnly: boolean,
  expanded: ReadonlySet<number>,
  context = CONTEXT_ROWS,
): DisplayItem[] {
  if (!changesOnly) return rows.map((_, index) => ({ kind: "row", index }));
  const near = new Uint8Array(rows.length);
  rows.forEach((row, i) => {
    if (row.type === "same") return;
    for (let k = Math.max(0, i - context); k <= Math.min(rows.length - 1, i + context); k++) near[k] = 1;
  });
  const out: DisplayItem[] = [];
  let i = 0;
  while (i < rows.length) {
    if (near[i]) {
      out.push({ kind: "row", index: i++ });
      continue;
    }
    const start = i;
    while (i < rows.length && !near[i]) i++;
    const length = i - start;
    if (length >= 3 && !expanded.has(start)) out.push({ kind: "gap", start, length });
    else for (let k = start; k < i; k++) out.push({ kind: "row", index: k });
  }
  return out;
}

/** Split layout: within each run of changes the i-th removed row faces the i-th added row. */
export function splitPairs(rows: readonly DiffRow[], indexes: readonly number[]): [DiffRow | null, DiffRow | null][] {
  const out: [DiffRow | null, DiffRow | null][] = [];
  let dels: DiffRow[] = [];
  let adds: DiffRow[] = [];
  const flush = () => {
    for (let k = 0; k < Math.max(dels.length, adds.length); k++) out.push([dels[k] ?? null, adds[k] ?? null]);
    dels = [];
    adds = [];
  };
  for (const index of indexes) {
    const row = rows[index]!;
    if (row.type === "del") dels.push(row);
    else if (row.type === "add") adds.push(row);
    else {
      flush();
      out.push([row, row]);
    }
  }
  flush();
  return out;
}

const TOKEN_RE = /[A-Za-z0-9_]+(?:[-'][A-Za-z0-9_]+)*|[\u4E00-\u9FFF]|[\u3040-\u30FF]|[\uAC00-\uD7AF]|\s+|[\s\S]/gu;

export function tokenize(text: string): string[] {
  return text.replace(/\r\n/g, "\n").match(TOKEN_RE) ?? [];
}

const isSpace = (token: string) => /^\s+$/u.test(token);

/** Share of tokens the two prompts have in common (Dice over token multisets), 0 ... 1. */
export function promptSimilarity(first: string, second: string): number {
  const a = first.trim();
  const b = second.trim();
  if (a === "" && b === "") return 1;
  if (a === "" || b === "") return 0;
  if (a === b) return 1;
  const ta = tokenize(a.toLowerCase()).filter((t) => !isSpace(t));
  const tb = tokenize(b.toLowerCase()).filter((t) => !isSpace(t));
  if (ta.length + tb.length === 0) return 1;
  const pool = new Map<string, number>();
  for (const t of ta) pool.set(t, (pool.get(t) ?? 0) + 1);
  let matched = 0;
  for (const t of tb) {
    const left = pool.get(t) ?? 0;
    if (left > 0) {
      matched++;
      pool.set(t, left - 1);
    }
  }
  const value = Math.round(((2 * matched) / (ta.length + tb.length)) * 10_000) / 10_000;
  return Math.min(1, Math.max(0, value));
}

export interface WordPiece {
  type: DiffKind;
  text: string;
}

export interface WordDiff {
  pieces: WordPiece[];
  added: number;
  removed: number;
}

export function sentencePieces(text: string): string[] {
  return text.replace(/\r\n/g, "\n").split(/(\n|[，。！？,.!?]\s*)/u).filter((piece) => piece !== "");
}

/** The word diff of two prompts; pieces of one kind are joined. */
export async function wordDiff(first: string, second: string, pacer: Pacer = NO_PACE): Promise<WordDiff> {
  const a = first.trim();
  const b = second.trim();
  if (a === b) return { pieces: a === "" ? [] : [{ type: "same", text: a }], added: 0, removed: 0 };
  let ta = tokenize(a);
  let tb = tokenize(b);
  if (ta.length * tb.length > TOKEN_CELL_CAP) {
    ta = sentencePieces(a);
    tb = sentencePieces(b);
  }
  // Sentence pieces past the cap too are shown as one replacement rather than filling a huge table.
  const ops = await diffSequences(ta, tb, TOKEN_CELL_CAP, pacer);
  const pieces: WordPiece[] = [];
  let added = 0;
  let removed = 0;
  for (const op of ops) {
    const text = op.a >= 0 ? ta[op.a]! : tb[op.b]!;
    if (op.type === "add" && !isSpace(text)) added++;
    if (op.type === "del" && !isSpace(text)) removed++;
    const last = pieces[pieces.length - 1];
    if (last && last.type === op.type) last.text += text;
    else pieces.push({ type: op.type, text });
  }
  return { pieces, added, removed };
}
