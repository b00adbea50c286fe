/** One run of a word comparison: kept, added by the new text or removed from the old one. */
export interface DiffPiece {
  kind: "equal" | "add" | "del";
  text: string;
}

export interface WordDiff {
  pieces: DiffPiece[];
  /** Tokens added or removed, white space not counted. */
  added: number;
  removed: number;
}

// Words (joined across single hyphens or apostrophes), one ideograph, kana or Hangul syllable,
// white space runs, and any other single character.
const TOKEN =
  /[\p{Script=Latin}0-9_]+(?:['-][\p{Script=Latin}0-9_]+)*|\p{Script=Han}|\p{Script=Hiragana}|\p{Script=Katakana}|\p{Script=Hangul}|\s+|./gsu;
const SENTENCE = /[^\n，。！？,.!?]+|(?:\n|[，。！？,.!?])\s*/gu;
/** Above this table size the texts are compared sentence by sentence. */
const TABLE_LIMIT = 1_200_000;

const tokens = (text: string, pattern: RegExp) => text.match(pattern) ?? [];
const isBlank = (token: string) => token.trim() === "";

/** Compares two texts word by word (single characters for CJK) with a longest common subsequence. */
export function wordDiff(oldText: string, newText: string): WordDiff {
  const a0 = oldText.trim();
  const b0 = newText.trim();
  if (a0 === b0) return { pieces: a0 === "" ? [] : [{ kind: "equal", text: a0 }], added: 0, removed: 0 };
  let a = tokens(a0, TOKEN);
  let b = tokens(b0, TOKEN);
  if (a.length * b.length > TABLE_LIMIT) {
    a = tokens(a0, SENTENCE);
    b = tokens(b0, SENTENCE);
  }
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head += 1;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail += 1;
  const midA = a.slice(head, a.length - tail);
  const midB = b.slice(head, b.length - tail);
  const n = midA.length;
  const m = midB.length;
  // lcs[i * (m + 1) + j]: the common subsequence length of midA[i..] and midB[j..].
  const lcs = new Uint32Array((n + 1) * (m + 1));
  for (let i = n - 1; i >= 0; i -= 1) {
    for (let j = m - 1; j >= 0; j -= 1) {
      lcs[i * (m + 1) + j] =
        midA[i] === midB[j]
          ? lcs[(i + 1) * (m + 1) + j + 1]! + 1
          : Math.max(lcs[(i + 1) * (m + 1) + j]!, lcs[i * (m + 1) + j + 1]!);
    }
  }
  const raw: DiffPiece[] = a.slice(0, head).map((text) => ({ kind: "equal", text }));
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (midA[i] === midB[j]) {
      raw.push({ kind: "equal", text: midA[i]! });
      i += 1;
      j += 1;
    } else if (lcs[(i + 1) * (m + 1) + j]! >= lcs[i * (m + 1) + j + 1]!) {
      raw.push({ kind: "del", text: midA[i]! });
      i += 1;
    } else {
      raw.push({ kind: "add", text: midB[j]! });
      j += 1;
    }
  }
  for (; i < n; i += 1) raw.push({ kind: "del", text: midA[i]! });
  for (; j < m; j += 1) raw.push({ kind: "add", text: midB[j]! });
  for (const text of a.slice(a.length - tail)) raw.push({ kind: "equal", text });

  let added = 0;
  let removed = 0;
  const pieces: DiffPiece[] = [];
  for (const piece of raw) {
    if (!isBlank(piece.text)) {
      if (piece.kind === "add") added += 1;
      if (piece.kind === "del") removed += 1;
    }
    const last = pieces[pieces.length - 1];
    if (last && last.kind === piece.kind) last.text += piece.text;
    else pieces.push({ ...piece });
  }
  return { pieces, added, removed };
}
